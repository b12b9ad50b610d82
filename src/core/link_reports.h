// How the link's progress and loss reach the user: messages printed and
// said, speech allowed to catch up between parts of a long send, and the
// StatusLine when the connection drops.
#pragma once

namespace core {

void InstallLinkReports();

// Whether a lost connection is shown the moment it is noticed ("Conexão
// remota caiu !" on the StatusLine, before the program ends), the default;
// off, the program stays and shows the cause itself.
void SetLossShownAtOnce(bool atOnce);

}  // namespace core
