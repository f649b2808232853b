/*
 * Makes a uniquely named folder under the system's temporary directory for a test to work in, and
 * deletes it when the owning object dies. Names given to the write and read members are resolved
 * against that folder, but an absolute one replaces it. Creating the folder throws on failure,
 * whereas cleanup swallows its errors.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace test_support {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the string must be writable, and afterwards it
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vandrel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Error codes replace exceptions here, since a throw from a destructor would end the test
        // process.
        std::error_code ignored;
        // is_directory follows links, so without the symlink test the permissions of a folder
        // outside this one could be changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string TempDir::read(std::string_view relative) const {
    const std::filesystem::path p(relative);
    return read_file(p.is_absolute() ? p : path_ / p);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // An empty file makes this insertion set the fail bit, which does no harm because str()
    // ignores it.
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    // Lists one level only; a missing folder throws.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace test_support
