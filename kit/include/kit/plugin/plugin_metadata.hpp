#pragma once
// The records a plug-in hands to the host: written as JSON with the field
// names as keys, in field order. Lists are optional so that a list the
// plug-in never set is written as null and an empty one as [].

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/record.hpp"

namespace kit::plugin {

// The maturity stage of a namespace or command; the kit passes it through.
using Stage = std::string;

using TextList = std::optional<std::vector<std::string>>;

struct VersionType {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Build = 0;

    // "Major.Minor.Build" in decimal, also for 0.0.0.
    std::string String() const;

    friend bool operator==(const VersionType&, const VersionType&) = default;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Major", &VersionType::Major), field("Minor", &VersionType::Minor),
                          field("Build", &VersionType::Build)};
    }
};

struct Flag {
    std::string Name;
    std::string Description;
    bool HasValue = false;
    bool Hidden = false;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Name", &Flag::Name), field("Description", &Flag::Description),
                          field("HasValue", &Flag::HasValue), field("Hidden", &Flag::Hidden)};
    }
};

struct Namespace {
    std::string ParentName;
    std::string Name;
    TextList Aliases;
    std::string Description;
    kit::plugin::Stage Stage;

    // Name first, then the aliases in their order.
    std::vector<std::string> NameAndAliases() const;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("ParentName", &Namespace::ParentName), field("Name", &Namespace::Name),
                          field("Aliases", &Namespace::Aliases),
                          field("Description", &Namespace::Description),
                          field("Stage", &Namespace::Stage)};
    }
};

struct Command {
    std::string Namespace;
    std::string Name;
    // The older single alias; used only while `Aliases` is empty.
    std::string Alias;
    TextList Aliases;
    std::string Description;
    std::string Usage;
    std::optional<std::vector<Flag>> Flags;
    bool Hidden = false;
    kit::plugin::Stage Stage;

    // Name first, then `Aliases`, or `Alias` when `Aliases` is empty.
    std::vector<std::string> NameAndAliases() const;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Namespace", &Command::Namespace), field("Name", &Command::Name),
                          field("Alias", &Command::Alias),         field("Aliases", &Command::Aliases),
                          field("Description", &Command::Description),
                          field("Usage", &Command::Usage),         field("Flags", &Command::Flags),
                          field("Hidden", &Command::Hidden),       field("Stage", &Command::Stage)};
    }
};

struct PluginMetadata {
    std::string Name;
    TextList Aliases;
    VersionType Version;
    VersionType MinCliVersion;
    std::optional<std::vector<kit::plugin::Namespace>> Namespaces;
    std::optional<std::vector<kit::plugin::Command>> Commands;
    // Always overwritten with the kit's own version before it is sent.
    VersionType SDKVersion;
    bool DelegateBashCompletion = false;

    // Name first, then the aliases in their order.
    std::vector<std::string> NameAndAliases() const;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Name", &PluginMetadata::Name),
                          field("Aliases", &PluginMetadata::Aliases),
                          field("Version", &PluginMetadata::Version),
                          field("MinCliVersion", &PluginMetadata::MinCliVersion),
                          field("Namespaces", &PluginMetadata::Namespaces),
                          field("Commands", &PluginMetadata::Commands),
                          field("SDKVersion", &PluginMetadata::SDKVersion),
                          field("DelegateBashCompletion", &PluginMetadata::DelegateBashCompletion)};
    }
};

}  // namespace kit::plugin
