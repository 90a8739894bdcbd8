#pragma once

// The CGI programs this process started: each leads a process group of its
// own (with whatever it started), in the server's session.
namespace ChildGroups {

// Ends every such group at once (SIGKILL). Children in a session of their
// own, such as the browser the server opened, are left alone. The number of
// groups signalled.
int endAll();

} // namespace ChildGroups
