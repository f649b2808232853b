// An attachment through streams: a file's content put as an attachment
// from a stream that reads the file as the request is sent, and read back
// into another file through the answer's stream, a piece at a time, so that
// neither side holds the whole content in memory.
//
//   VANDREL_URL=http://127.0.0.1:5984 VANDREL_AUTH_TYPE=noAuth ./attachment_streams example-files in.bin out.bin

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "dbclient/vandrelv1/vandrelv1.hpp"

using namespace dbclient::vandrelv1;

namespace {

int Fail(const std::string& step, const platform::ErrorPtr& err, const core::DetailedResponsePtr& response) {
    std::cerr << step << " failed: " << (err ? err->message() : "no result");
    if (response) std::cerr << " (status " << response->StatusCode << ")";
    std::cerr << "\n";
    return 1;
}

// A request body read from a file as it is sent. It can start again from
// its first byte, so a retrying client may send it again; its length is
// taken when the file is opened, so it goes out with a Content-Length.
class FileStream : public platform::http::BodyStream {
public:
    explicit FileStream(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
        if (file_ && std::fseek(file_, 0, SEEK_END) == 0) length_ = std::ftell(file_);
        if (length_ < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            Close();
            length_ = -1;
        }
    }
    ~FileStream() override { Close(); }
    bool ok() const { return file_ != nullptr; }

    // No more than the length: a file that grows meanwhile still matches
    // its Content-Length; one that shrinks ends short, and the request fails.
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        if (!file_) return platform::make_error("the file is not open");
        const auto left = static_cast<std::size_t>(length_ - offset_);
        const std::size_t n = std::fread(buffer, 1, std::min(size, left), file_);
        if (n == 0 && std::ferror(file_)) return platform::make_error("cannot read the file");
        offset_ += static_cast<std::int64_t>(n);
        return n;
    }
    bool CanRewind() const override { return true; }
    platform::Result<void> Rewind() override {
        if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) return platform::make_error("cannot rewind the file");
        offset_ = 0;
        return {};
    }
    std::optional<std::int64_t> Length() const override {
        if (length_ < 0) return std::nullopt;
        return length_;
    }
    void Close() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

private:
    std::FILE* file_;
    std::int64_t length_ = -1;  // taken when the file is opened
    std::int64_t offset_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: attachment_streams DATABASE IN-FILE OUT-FILE\n";
        return 2;
    }
    const std::string db = argv[1];
    VandrelV1Options options;
    auto [service, configErr] = NewVandrelV1UsingExternalConfig(options);
    if (!service) return Fail("making the service object", configErr, nullptr);

    auto created = service->PutDatabase(service->NewPutDatabaseOptions(db));
    if (created.err) return Fail("PutDatabase", created.err, created.response);

    // Put: the stream is read to its end while the request is sent. The bytes
    // go out as they are (never compressed), with the content type given.
    auto in = std::make_shared<FileStream>(argv[2]);
    if (!in->ok()) {
        std::cerr << "cannot open " << argv[2] << "\n";
        return 1;
    }
    auto put = service->PutAttachment(
        service->NewPutAttachmentOptions(db, "files", "content.bin", in, "application/octet-stream"));
    if (put.err) return Fail("PutAttachment", put.err, put.response);
    std::cout << "put " << *in->Length() << " bytes; document revision " << *put.result->Rev << "\n";

    // Test for it without reading it.
    auto head = service->HeadAttachment(service->NewHeadAttachmentOptions(db, "files", "content.bin"));
    if (head.err) return Fail("HeadAttachment", head.err, head.response);
    std::cout << "HEAD: status " << head.response->StatusCode << ", length "
              << head.response->Headers.Get("Content-Length").value_or("?") << "\n";

    // Get: the answer's body as a stream, read a piece at a time.
    auto got = service->GetAttachment(service->NewGetAttachmentOptions(db, "files", "content.bin"));
    if (got.err) return Fail("GetAttachment", got.err, got.response);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::cerr << "cannot write " << argv[3] << "\n";
        return 1;
    }
    std::int64_t total = 0;
    char piece[64 * 1024];
    for (;;) {
        auto n = got.result->Read(piece, sizeof piece);
        if (!n.ok()) return Fail("reading the attachment", n.error(), got.response);
        if (*n == 0) break;
        std::fwrite(piece, 1, *n, out);
        total += static_cast<std::int64_t>(*n);
    }
    got.result->Close();  // the connection is in use until the stream is closed
    std::fclose(out);
    std::cout << "got " << total << " bytes of "
              << got.response->Headers.Get("Content-Type").value_or("?") << "\n";

    auto remove = service->NewDeleteAttachmentOptions(db, "files", "content.bin");
    remove->SetRev(*put.result->Rev);
    auto deleted = service->DeleteAttachment(remove);
    if (deleted.err) return Fail("DeleteAttachment", deleted.err, deleted.response);
    auto dropped = service->DeleteDatabase(service->NewDeleteDatabaseOptions(db));
    if (dropped.err) return Fail("DeleteDatabase", dropped.err, dropped.response);
    std::cout << "done\n";
    return 0;
}
