// How the link's progress and loss reach the user: messages printed and
// said, speech allowed to catch up between parts of a long send, and the
// StatusLine when the connection drops.
#pragma once

namespace core {

void InstallLinkReports();

}  // namespace core
