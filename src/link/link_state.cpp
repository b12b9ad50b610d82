// The lost flag of the connection and the link's reports.
#include "link/link_state.h"

#include <utility>

namespace hostlink {
namespace {

struct SharedState {
  bool lost = false;
  LostHook lostHook;
  LinkReports reports;
};

SharedState& S() {
  static SharedState state;
  return state;
}

}  // namespace

void ConnectionLost() {
  SharedState& s = S();
  if (s.lost) return;
  s.lost = true;
  if (s.lostHook) s.lostHook();
  if (s.reports.lost) s.reports.lost();
}

bool LinkLost() { return S().lost; }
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

}  // namespace hostlink
