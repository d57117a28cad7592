// The attributes of a file on Linux that keep its name and bytes from
// everyone, root included: immutable (chattr +i) and append-only (chattr
// +a), set and cleared as chattr does (FS_IOC_SETFLAGS), for the tests of
// names a run may not rename over. Setting them takes CAP_LINUX_IMMUTABLE
// and a file system that keeps them (ext4, XFS, Btrfs; not tmpfs or
// overlayfs), which kept_attributes_unavailable tells.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cesort::testing {

enum class KeptAttribute { Immutable, AppendOnly };

// Sets or clears the attribute of the file (never through a link): 0, or
// the errno value the system refused it with.
int setKeptAttribute(const std::filesystem::path& file, KeptAttribute attribute, bool set);

// Why the attribute cannot be set on a file in directory, none when it can:
// the process may not (EPERM) or the file system keeps no such attribute.
std::optional<std::string> keptAttributesUnavailable(const std::filesystem::path& directory);

// Clears both attributes of every regular file under root, so that the
// tree can be removed; what cannot be cleared is passed over.
void clearKeptAttributesUnder(const std::filesystem::path& root) noexcept;

}  // namespace cesort::testing
