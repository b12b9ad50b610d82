// What every kind of link shares: whether the connection was lost, and how
// the link tells the user about its progress (the program installs that).
#pragma once

#include <functional>
#include <string>

namespace hostlink {

// How the connection ended: the host closed it in order (a logout), or it
// broke (an error, a reset, a session killed without a word).
enum class LostCause { Closed, Dropped };

// The remote side went away: runs the lost hook (the main loop ends) and
// then the reports' lost handler (the StatusLine message). Runs once per
// connection.
void ConnectionLost(LostCause cause = LostCause::Dropped);
bool LinkLost();
// The cause the last loss was given.
LostCause LastLostCause();
// A new connection starts: not lost.
void ClearLost();

using LostHook = std::function<void()>;
void SetConnectionLostHook(LostHook hook);

// What the link says while it works; any member may be empty.
struct LinkReports {
  // Prints and says a catalogue message, then lineBreaks line breaks.
  std::function<void(const std::string& key, int lineBreaks)> say;
  // A part of a long send left: lets speech catch up before the next part.
  std::function<void()> partSent;
  // Shows and says that the connection was lost.
  std::function<void()> lost;
  // Prints and says a text of the link's own (Windows-1252), then line breaks.
  std::function<void(const std::string& text, int lineBreaks)> tell;
};
void SetLinkReports(LinkReports reports);
const LinkReports& Reports();
// Says a catalogue message through the installed reports, if any.
void Say(const std::string& key, int lineBreaks);
// Says a text (Windows-1252) through the installed reports, if any.
void Tell(const std::string& text, int lineBreaks);
// Prints a fixed text of the link's own (UTF-8 in the source) as a line of
// the console, in its character set.
void PrintLine(const std::string& utf8);

}  // namespace hostlink
