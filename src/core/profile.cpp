// Reads a host profile and applies it.
#include "core/profile.h"

#include "base/host_profile.h"
#include "base/session.h"
#include "console/console.h"
#include "link/host_link.h"
#include "reading/alt_keys.h"
#include "speech/speech.h"
#include "term/scrollback.h"

namespace core {

void LoadProfile(const std::string& host) {
  base::CurrentSession().replayMode = false;
  config::ReadProfile(host);
  config::HostProfile& p = config::Profile();
  // A section without a usable speed leaves the speed as it is.
  if (p.speedLevel >= 1 && p.speedLevel <= 5) speech::ApplySpeedLevel(p.speedLevel);
  p.speedLevel = speech::SpeedLevel();
  if (p.speechRate > 0) speech::SetRatePercent(p.speechRate);
  p.speechRate = speech::RatePercent();
  console::SetOemFont(!p.useAccents);
  // The font once the console exists may no longer follow the profile: the
  // cells are in the font it shows.
  hostlink::SetHostCharset(config::CharsetOf(p), console::OemFont());
  term::History().SetCapacity(p.scrollbackRows);
  console::SetScreenRows(p.lines + (p.terminal == config::TerminalType::Hp ? 5 : 1));
  // The programmed ALT keys of the previous host never carry over; a host
  // without a file of its own has the family's, where ALT F10 saves them.
  reading::ResetAltKeys();
  reading::LoadAltKeys(p.altKeysFile);
}

}  // namespace core
