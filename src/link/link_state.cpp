// The lost flag of the connection and the link's reports.
#include "link/link_state.h"

#include <utility>

#include "base/codepage.h"
#include "console/console.h"

namespace hostlink {
namespace {

// Keeps one record of the connection's loss and of the callbacks that announce it, built on first
// use and reached through S(). A loss is latched until ClearLost, so further notices for the same
// connection do nothing. Each callback may be empty and is tested before it is called.
struct SharedState {
  bool lost = false;
  LostCause cause = LostCause::Dropped;
  LostHook lostHook;
  LinkReports reports;
};

SharedState& S() {
  static SharedState state;
  return state;
}

}  // namespace

void ConnectionLost(LostCause cause) {
  SharedState& s = S();
  if (s.lost) return;
  // Set before the callbacks run, so one that reports the loss again returns at the check above.
  s.lost = true;
  s.cause = cause;
  if (s.lostHook) s.lostHook();
  if (s.reports.lost) s.reports.lost();
}

bool LinkLost() { return S().lost; }
LostCause LastLostCause() { return S().cause; }
// The cause stays, so LastLostCause still answers for the earlier loss.
void ClearLost() { S().lost = false; }

void SetConnectionLostHook(LostHook hook) { S().lostHook = std::move(hook); }

void SetLinkReports(LinkReports reports) { S().reports = std::move(reports); }
const LinkReports& Reports() { return S().reports; }

void Say(const std::string& key, int lineBreaks) {
  if (S().reports.say) S().reports.say(key, lineBreaks);
}

void Tell(const std::string& text, int lineBreaks) {
  if (S().reports.tell) S().reports.tell(text, lineBreaks);
}

// The console holds Windows-1252, or CP850 with accents off.
void PrintLine(const std::string& utf8) {
  std::string text = codepage::Utf8ToCp1252(utf8);
  if (console::OemFont()) text = codepage::AnsiToOem(text);
  console::WriteLine(text);
}

}  // namespace hostlink
