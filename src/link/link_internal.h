// What the openers of the two kinds of link share with the dispatcher.
#pragma once

namespace hostlink {

// A new connection starts: the lost flag and the output buffer are cleared.
void ResetLinkState();

}  // namespace hostlink
