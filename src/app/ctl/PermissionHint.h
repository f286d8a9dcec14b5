// What kvserverctl tells a user whom the file system refused a server's file, folder or control
// socket (after "permission denied on <path>: "): they are open to the server's user and its
// group (the administrators) only.
#pragma once

namespace kv {

inline constexpr const char* kPermissionHint =
    "the server's files and control socket are open to its user and its group only:"
    " run as that user, join its group (for the packaged service: sudo usermod -aG kvserver"
    " $USER, then log in again), or use sudo\n";

}  // namespace kv
