// The changes of the screen since it was last heard, by plain rows.
#include "reading/settled_changes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace reading {
namespace {

constexpr int kColumns = kSettledColumns;
// Changed cells this close together on one row are said as one part.
constexpr int kJoinGap = 3;
// Typed bytes kept while they wait for their echo.
constexpr size_t kMostTyped = 64;

struct Span {
  int start = 0, end = 0;  // columns, end excluded
};

bool Blank(uint8_t c) { return c <= ' '; }
bool BlankAt(const CellRow& row, int column) { return Blank(uint8_t(row.chars[size_t(column)])); }

bool SameCell(const CellRow& a, int i, const CellRow& b, int j) {
  return a.chars[size_t(i)] == b.chars[size_t(j)] && a.attrs[size_t(i)] == b.attrs[size_t(j)];
}

// Columns up to the last non-blank character.
int TextLength(const CellRow& row) {
  int n = kColumns;
  while (n > 0 && BlankAt(row, n - 1)) --n;
  return n;
}

bool LetterOrDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}

// The span without its blank ends, widened to whole words; empty when it
// held only blanks.
Span WholeWords(const CellRow& row, Span s) {
  while (s.start < s.end && BlankAt(row, s.start)) ++s.start;
  while (s.end > s.start && BlankAt(row, s.end - 1)) --s.end;
  if (s.start >= s.end) return {0, 0};
  while (s.start > 0 && !BlankAt(row, s.start - 1)) --s.start;
  while (s.end < kColumns && !BlankAt(row, s.end)) ++s.end;
  return s;
}

// Adds s to spans (kept in order), joining it with the last one when they
// touch.
void AddSpan(std::vector<Span>& spans, Span s) {
  if (s.start >= s.end) return;
  if (!spans.empty() && s.start <= spans.back().end) {
    spans.back().end = std::max(spans.back().end, s.end);
    return;
  }
  spans.push_back(s);
}

// Same text, other colours: the part that holds the cursor (or touches
// it), else the parts that now stand out from the cells beside them.
std::vector<Span> ColourSpans(const CellRow& before, const CellRow& after, int cursorColumn) {
  std::vector<Span> runs;
  for (int c = 0; c < kColumns;) {
    if (before.attrs[size_t(c)] == after.attrs[size_t(c)]) {
      ++c;
      continue;
    }
    int e = c;
    while (e < kColumns && before.attrs[size_t(e)] != after.attrs[size_t(e)]) ++e;
    runs.push_back({c, e});
    c = e;
  }
  std::vector<Span> spans;
  if (cursorColumn >= 0) {
    for (const Span& r : runs) {
      if (cursorColumn < r.start - 1 || cursorColumn > r.end) continue;
      Span text = r;
      while (text.start < text.end && BlankAt(after, text.start)) ++text.start;
      while (text.end > text.start && BlankAt(after, text.end - 1)) --text.end;
      if (text.start < text.end) return {text};
    }
  }
  for (const Span& r : runs) {
    const char colour = after.attrs[size_t(r.start)];
    const bool left = r.start > 0 && after.attrs[size_t(r.start - 1)] == colour;
    const bool right = r.end < kColumns && after.attrs[size_t(r.end)] == colour;
    if (left || right) continue;
    Span text = r;
    while (text.start < text.end && BlankAt(after, text.start)) ++text.start;
    while (text.end > text.start && BlankAt(after, text.end - 1)) --text.end;
    AddSpan(spans, text);
  }
  return spans;
}

// What two rows' texts share at their start and at their end.
struct CommonEnds {
  int lengthBefore = 0, lengthAfter = 0;
  int prefix = 0, suffix = 0;
};

CommonEnds CommonEndsOf(const CellRow& before, const CellRow& after) {
  CommonEnds e;
  e.lengthBefore = TextLength(before);
  e.lengthAfter = TextLength(after);
  const int common = std::min(e.lengthBefore, e.lengthAfter);
  while (e.prefix < common && SameCell(before, e.prefix, after, e.prefix)) ++e.prefix;
  while (e.suffix < common - e.prefix &&
         SameCell(before, e.lengthBefore - 1 - e.suffix, after, e.lengthAfter - 1 - e.suffix))
    ++e.suffix;
  return e;
}

// The parts of after to say. inputColumn (not negative on the cursor row
// after a key) is where typing started on the row.
std::vector<Span> ChangedSpans(const CellRow& before, const CellRow& after, int cursorColumn,
                               int inputColumn) {
  if (before.chars == after.chars) return ColourSpans(before, after, cursorColumn);
  const auto [lengthBefore, lengthAfter, prefix, suffix] = CommonEndsOf(before, after);
  const int endAfter = lengthAfter - suffix, endBefore = lengthBefore - suffix;
  std::vector<Span> spans;
  if (endAfter <= prefix) return spans;  // only taken away
  if (inputColumn >= 0 && endBefore > prefix) {
    // A line replaced after a key (a recalled command): all of it from
    // where typing started.
    Span s = WholeWords(after, {prefix, endAfter});
    s.start = std::min(s.start, std::clamp(inputColumn, 0, lengthAfter));
    s.end = lengthAfter;
    AddSpan(spans, WholeWords(after, s));
    return spans;
  }
  if (lengthBefore == lengthAfter) {
    // Nothing moved: each changed stretch on its own.
    for (int c = prefix; c < endAfter;) {
      if (SameCell(before, c, after, c)) {
        ++c;
        continue;
      }
      Span run{c, c + 1};
      int equal = 0;
      for (int e = c + 1; e < endAfter && equal < kJoinGap; ++e) {
        if (SameCell(before, e, after, e)) {
          ++equal;
        } else {
          equal = 0;
          run.end = e + 1;
        }
      }
      AddSpan(spans, WholeWords(after, run));
      c = run.end;
    }
    return spans;
  }
  AddSpan(spans, WholeWords(after, {prefix, endAfter}));
  return spans;
}

// Marks that mean nothing standing alone: frame corners and sides, a
// spinner, the ends of a button.
constexpr const char* kLoneMarks = "|/\\-+<>*";

// Text from the screen made ready for the voice: rulers, brackets, stops
// and lone marks that only get in its way become blanks; a point stays
// between digits ("3.5"); blanks are single.
std::string Tidy(std::string text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = uint8_t(text[i]);
    size_t j = i + 1;
    while (j < n && text[j] == text[i]) ++j;
    if (j - i >= 3 && !LetterOrDigit(c) && c != ' ') std::fill(text.begin() + long(i), text.begin() + long(j), ' ');
    i = j;
  }
  auto digit = [&](size_t i) { return i < n && text[i] >= '0' && text[i] <= '9'; };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(text[i]);
    if (c < 32 || std::strchr("()[];:", c) != nullptr) {
      text[i] = ' ';
    } else if (c == '.') {
      if (!(i > 0 && digit(i - 1) && digit(i + 1))) text[i] = ' ';
    } else if (std::strchr(kLoneMarks, c) != nullptr) {
      if ((i == 0 || text[i - 1] == ' ') && (i + 1 == n || text[i + 1] == ' ')) text[i] = ' ';
    }
  }
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string WithoutGlyphs(std::string text);

// The spans' texts; a gap of two or more blanks (columns of a listing)
// parts a span into separate texts. Glyphs of frames and scrollbars are
// left out of a full screen's.
void AddTexts(int row, const CellRow& after, const std::vector<Span>& spans,
              std::vector<SettledText>& out, bool fullScreen = false) {
  for (const Span& s : spans) {
    const std::string raw = after.chars.substr(size_t(s.start), size_t(s.end - s.start));
    size_t i = 0;
    while (i < raw.size()) {
      const size_t gap = raw.find("  ", i);
      std::string text = Tidy(raw.substr(i, gap == std::string::npos ? std::string::npos : gap - i));
      if (fullScreen) text = WithoutGlyphs(text);
      if (!text.empty()) out.push_back({row, std::move(text)});
      if (gap == std::string::npos) break;
      i = raw.find_first_not_of(' ', gap);
    }
  }
}

size_t RowHash(const CellRow& row) {
  return std::hash<std::string>{}(row.chars) * 31 + std::hash<std::string>{}(row.attrs);
}

// Frame, scrollbar and block glyphs as the emulator draws them: ASCII
// stand-ins for line drawing, and the shades and dots of Windows-1252.
bool FrameGlyph(uint8_t c) {
  return (c > ' ' && c < 0x80 && std::strchr("#?|+-_=*~!:", c) != nullptr) || c == 0xA6 || c == 0xAC ||
         c == 0xAF || c == 0xB0 || c == 0xB1 || c == 0xB2 || c == 0xB7;
}

// Glyphs that part a frame's columns or draw its sides: blanks wherever
// they stand.
bool BarGlyph(uint8_t c) { return c == '|' || (c >= 0x80 && FrameGlyph(c)); }

// A text without its frame and scrollbar glyphs: bars become blanks, a
// scrollbar's thumb comes off a word's end, and words made only of glyphs
// (a frame's corner, the arrows on its top) are left out.
std::string WithoutGlyphs(std::string text) {
  for (char& c : text)
    if (BarGlyph(uint8_t(c))) c = ' ';
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find_first_not_of(' ', i);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    size_t b = end;
    while (b > start && text[b - 1] == '#') --b;
    const bool glyphsOnly = std::all_of(text.begin() + long(start), text.begin() + long(b), [](char c) {
      return FrameGlyph(uint8_t(c)) || c == '<' || c == '>' || c == '^';
    });
    if (!glyphsOnly) {
      if (!out.empty()) out += ' ';
      out.append(text, start, b - start);
    }
    i = end;
  }
  return out;
}

// A row's words without glyphs or colours: the same text where a list
// moved it.
std::string RowWords(const CellRow& row) {
  std::string text = row.chars;
  for (char& c : text)
    if (FrameGlyph(uint8_t(c)) || Blank(uint8_t(c))) c = ' ';
  return WithoutGlyphs(text);
}

bool CellChanged(const CellRow& before, const CellRow& after, int c) { return !SameCell(before, c, after, c); }

// Whether a cell that changed in place had held text when heard (seen: '1'
// per such cell).
bool ChangedOverText(const CellRow& before, const CellRow& now, const std::string& seen) {
  for (int c = 0; c < kColumns; ++c)
    if (CellChanged(before, now, c) && seen[size_t(c)] == '1') return true;
  return false;
}

// The span widened to letters and digits only (a search text typed inside
// a prompt's quotes).
Span WordChars(const CellRow& row, Span s) {
  while (s.start < s.end && BlankAt(row, s.start)) ++s.start;
  while (s.end > s.start && BlankAt(row, s.end - 1)) --s.end;
  if (s.start >= s.end) return {0, 0};
  while (s.start > 0 && LetterOrDigit(uint8_t(row.chars[size_t(s.start - 1)]))) --s.start;
  while (s.end < kColumns && LetterOrDigit(uint8_t(row.chars[size_t(s.end)]))) ++s.end;
  return s;
}

// The changed part of a row whose line was answered to typed keys without
// echo: only the words that changed.
std::vector<Span> TypedAnswerSpans(const CellRow& before, const CellRow& after) {
  std::vector<Span> spans;
  const auto [lengthBefore, lengthAfter, prefix, suffix] = CommonEndsOf(before, after);
  const int endAfter = lengthAfter - suffix;
  if (endAfter <= prefix) return spans;
  AddSpan(spans, WordChars(after, {prefix, endAfter}));
  return spans;
}

// The run of cells around column c of row in one colour; empty when that
// colour is the row's own on both sides (nothing stands out there).
Span StandingOut(const CellRow& row, int c) {
  const char colour = row.attrs[size_t(c)];
  Span s{c, c + 1};
  while (s.start > 0 && row.attrs[size_t(s.start - 1)] == colour) --s.start;
  while (s.end < kColumns && row.attrs[size_t(s.end)] == colour) ++s.end;
  if (s.end - s.start >= kColumns / 2) return {0, 0};
  while (s.start < s.end && BlankAt(row, s.start)) ++s.start;
  while (s.end > s.start && BlankAt(row, s.end - 1)) --s.end;
  return s;
}

// The focused entry or button of a screen just put up: the run in a colour
// of its own at the cursor, else the narrowest such run of a colour found
// nowhere else, nearest the cursor's row.
bool FocusOf(const CellRows& rows, CellSpot cursor, SettledText* focus, bool atCursorOnly = false) {
  const int n = int(rows.size());
  auto take = [&](int r, Span s) {
    if (s.start >= s.end) return false;
    std::string text = WithoutGlyphs(Tidy(rows[size_t(r)].chars.substr(size_t(s.start), size_t(s.end - s.start))));
    if (text.empty()) return false;
    *focus = {r, std::move(text)};
    return true;
  };
  if (cursor.row >= 0 && cursor.row < n && cursor.column >= 0 && cursor.column < kColumns &&
      take(cursor.row, StandingOut(rows[size_t(cursor.row)], cursor.column)))
    return true;
  if (atCursorOnly) return false;
  int count[256] = {};
  for (const CellRow& row : rows)
    for (char a : row.attrs) ++count[uint8_t(a)];
  int best = -1, bestRow = 0, bestDistance = 0;
  Span bestSpan;
  for (int r = 0; r < n; ++r) {
    const CellRow& row = rows[size_t(r)];
    for (int c = 0; c < kColumns;) {
      Span s{c, c + 1};
      while (s.end < kColumns && row.attrs[size_t(s.end)] == row.attrs[size_t(c)]) ++s.end;
      c = s.end;
      const bool edged = s.start > 0 && s.end < kColumns &&
                         row.attrs[size_t(s.start - 1)] != row.attrs[size_t(s.start)] &&
                         row.attrs[size_t(s.end)] != row.attrs[size_t(s.start)];
      if (!edged || count[uint8_t(row.attrs[size_t(s.start)])] != s.end - s.start) continue;
      Span text = s;
      while (text.start < text.end && BlankAt(row, text.start)) ++text.start;
      while (text.end > text.start && BlankAt(row, text.end - 1)) --text.end;
      if (text.start >= text.end) continue;
      const int distance = cursor.row >= 0 ? std::abs(r - cursor.row) : 0;
      if (best < 0 || distance < bestDistance) {
        best = 1;
        bestRow = r;
        bestDistance = distance;
        bestSpan = text;
      }
    }
  }
  return best >= 0 && take(bestRow, bestSpan);
}

}  // namespace

CellRow BlankCellRow(uint8_t attr) {
  return {std::string(kColumns, ' '), std::string(kColumns, char(attr))};
}

int BestShift(const CellRows& before, const CellRows& after) {
  const int n = int(after.size()), m = int(before.size());
  std::vector<size_t> hashBefore(static_cast<size_t>(m)), hashAfter(static_cast<size_t>(n));
  std::vector<bool> blank(static_cast<size_t>(n));
  for (int j = 0; j < m; ++j) hashBefore[size_t(j)] = RowHash(before[size_t(j)]);
  for (int i = 0; i < n; ++i) {
    hashAfter[size_t(i)] = RowHash(after[size_t(i)]);
    blank[size_t(i)] = TextLength(after[size_t(i)]) == 0;
  }
  auto paired = [&](int shift) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
      const int j = i + shift;
      if (j < 0 || j >= m || blank[size_t(i)]) continue;
      if (hashAfter[size_t(i)] == hashBefore[size_t(j)] && after[size_t(i)] == before[size_t(j)])
        ++count;
    }
    return count;
  };
  int best = 0, most = paired(0);
  for (int d = 1; d < std::max(n, m); ++d) {
    for (int shift : {d, -d}) {
      const int count = paired(shift);
      // One row alike (a prompt) is no sign of a scroll.
      if (count >= 2 && count > most) {
        most = count;
        best = shift;
      }
    }
  }
  return best;
}

std::vector<std::string> SpeechPieces(const std::string& text, size_t maxChars) {
  std::vector<std::string> pieces;
  std::string piece;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find_first_not_of(' ', i);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!piece.empty() && piece.size() + 1 + word.size() > maxChars) {
      pieces.push_back(piece);
      piece.clear();
    }
    if (!piece.empty()) piece += ' ';
    piece += word;
    i = end;
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

SettledChanges::SettledChanges(SettledOptions options) : options_(options) {}

void SettledChanges::Fit(size_t rows) {
  if (heard_.size() != rows) heard_.resize(rows, BlankCellRow());
  if (observed_.size() != rows) observed_.resize(rows, BlankCellRow());
  if (history_.size() != rows) history_.resize(rows);
  if (fullScreen_ && seen_.size() != rows) {
    seen_.resize(rows, std::string(kColumns, '0'));
    churn_.resize(rows, std::string(kColumns, '0'));
    rowStates_.resize(rows);
  }
}

void SettledChanges::SwitchScreen(bool alternate, const CellRows* main) {
  const size_t n = heard_.size();
  typed_.clear();
  lineEnded_ = false;
  history_.assign(n, RowHistory{});
  if (alternate) {
    if (!fullScreen_) {
      mainHeard_ = main && main->size() == n ? *main : heard_;
      mainCursor_ = heardCursor_;
    }
    fullScreen_ = true;
    opened_ = true;
    heard_.assign(n, BlankCellRow());
    heardCursor_ = {};
    seen_.assign(n, std::string(kColumns, '0'));
    churn_ = seen_;
    rowStates_.assign(n, {});
  } else {
    if (fullScreen_ && mainHeard_.size() == n) {
      heard_ = mainHeard_;
      heardCursor_ = mainCursor_;
    }
    fullScreen_ = false;
    opened_ = false;
    mainHeard_.clear();
    seen_.clear();
    churn_.clear();
    rowStates_.clear();
  }
  observed_ = heard_;
  input_ = heardCursor_;
}

bool SettledChanges::KeptQuiet(int row, int pairedRow, const CellRow& before, const CellRow& now,
                               bool pageChanged) {
  std::string& churn = churn_[size_t(row)];
  const std::string& seen = seen_[size_t(row)];
  bool touchesSeen = false, touchesChurn = false;
  for (int c = 0; c < kColumns; ++c) {
    if (!CellChanged(before, now, c)) continue;
    touchesSeen = touchesSeen || seen[size_t(c)] == '1';
    touchesChurn = touchesChurn || churn[size_t(c)] == '1';
    if (!afterKey_) churn[size_t(c)] = '1';
  }
  // With no key: cells already heard holding text that change again are
  // a meter or a clock. After a key: rows that were churning say nothing
  // of the key.
  if (afterKey_ ? touchesChurn : touchesSeen) return true;
  // The same words on another row before: a list that scrolled.
  const std::string words = RowWords(now);
  if (!words.empty()) {
    for (size_t r = 0; r < heard_.size(); ++r)
      if (int(r) != pairedRow && RowWords(heard_[r]) == words) return true;
  }
  // Back to a state it was heard in, while most of the screen stayed.
  const std::vector<size_t>& states = rowStates_[size_t(row)];
  return !pageChanged && std::find(states.begin(), states.end(), RowHash(now)) != states.end();
}

void SettledChanges::ShiftFlags(int shift) {
  const size_t n = seen_.size();
  if (shift != 0) {
    const std::string none(kColumns, '0');
    std::vector<std::string> seen(n, none), churn(n, none);
    std::vector<std::vector<size_t>> states(n);
    for (size_t i = 0; i < n; ++i) {
      const long j = long(i) + shift;
      if (j < 0 || j >= long(n)) continue;
      seen[i] = seen_[size_t(j)];
      churn[i] = churn_[size_t(j)];
      states[i] = std::move(rowStates_[size_t(j)]);
    }
    seen_ = std::move(seen);
    churn_ = std::move(churn);
    rowStates_ = std::move(states);
  }
}

void SettledChanges::MarkSeen(const CellRows& rows) {
  const size_t n = std::min(rows.size(), seen_.size());
  for (size_t i = 0; i < n; ++i) {
    std::string& seen = seen_[i];
    for (int c = 0; c < kColumns; ++c) {
      const bool text = !BlankAt(rows[i], c);
      if (afterKey_)
        seen[size_t(c)] = text ? '1' : '0';
      else if (text)
        seen[size_t(c)] = '1';
    }
    std::vector<size_t>& states = rowStates_[i];
    const size_t hash = RowHash(rows[i]);
    if (std::find(states.begin(), states.end(), hash) == states.end()) {
      states.push_back(hash);
      if (states.size() > 16) states.erase(states.begin());
    }
  }
}

void SettledChanges::FollowInput(CellSpot cursor) {
  if (cursor.row != input_.row)
    input_ = cursor;
  else
    input_.column = std::min(input_.column, cursor.column);
}

void SettledChanges::Accept(const CellRows& rows, CellSpot cursor) {
  heard_ = rows;
  observed_ = rows;
  heardCursor_ = cursor;
  history_.assign(rows.size(), RowHistory{});
  typed_.clear();
  lineEnded_ = false;
  afterKey_ = false;
  input_ = cursor;
  opened_ = false;
  if (fullScreen_) {
    seen_.assign(rows.size(), std::string(kColumns, '0'));
    churn_ = seen_;
    rowStates_.assign(rows.size(), {});
    MarkSeen(rows);
  }
}

void SettledChanges::Typed(uint8_t byte) {
  if (byte == 13 || byte == 10) {
    lineEnded_ = true;
  } else if (byte == 8 || byte == 127) {
    if (!typed_.empty()) typed_.pop_back();
  } else if (byte >= 32) {
    typed_ += char(byte);
    if (typed_.size() > kMostTyped) typed_.erase(0, typed_.size() - kMostTyped);
  }
}

bool SettledChanges::AbsorbEcho(const CellRow& before, int column, const CellRow& after,
                                CellRow* echoed) {
  if (typed_.empty() || column < 0 || column >= kColumns) return false;
  const std::string& was = before.chars;
  const std::string& is = after.chars;
  if (was.compare(0, size_t(column), is, 0, size_t(column)) != 0) return false;
  const int limit = std::min(int(typed_.size()), kColumns - column);
  int most = 0;
  while (most < limit && is[size_t(column + most)] == typed_[size_t(most)]) ++most;
  for (int m = most; m >= 1; --m) {
    const size_t rest = size_t(kColumns - column - m);
    const bool inserted = is.compare(size_t(column + m), rest, was, size_t(column), rest) == 0;
    const bool overwritten = is.compare(size_t(column + m), rest, was, size_t(column + m), rest) == 0;
    if (inserted || overwritten) {
      typed_.erase(0, size_t(m));
      return true;
    }
  }
  if (echoed && most > 0) {
    // The row as it would be with the echo alone, inserted at the cursor.
    *echoed = before;
    const size_t at = size_t(column), count = size_t(most), keep = size_t(kColumns) - at - count;
    echoed->chars.replace(at + count, keep, before.chars, at, keep);
    echoed->attrs.replace(at + count, keep, before.attrs, at, keep);
    echoed->chars.replace(at, count, typed_, 0, count);
    echoed->attrs.replace(at, count, after.attrs, at, count);
  }
  typed_.erase(0, size_t(most));
  return false;
}

void SettledChanges::AbsorbEchoElsewhere(const CellRows& rows, int skipRow, std::vector<bool>* echoed) {
  const size_t n = std::min(rows.size(), heard_.size());
  for (size_t r = 0; r < n && !typed_.empty(); ++r) {
    const std::string& was = heard_[r].chars;
    const std::string& is = rows[r].chars;
    if (int(r) == skipRow || was == is) continue;
    size_t column = 0;
    while (column < was.size() && column < is.size() && was[column] == is[column]) ++column;
    if (column >= is.size() || is[column] != typed_[0]) continue;
    const std::string waiting = typed_;
    if (AbsorbEcho(heard_[r], int(column), rows[r])) {
      if (echoed) (*echoed)[r] = true;
    } else {
      typed_ = waiting;  // not echo after all: nothing of it is taken
    }
  }
}

void SettledChanges::KeyHandled(const CellRows& rows, CellSpot cursor) {
  Fit(rows.size());
  const int row = heardCursor_.row;
  if (row >= 0 && row < int(rows.size()))
    AbsorbEcho(heard_[size_t(row)], heardCursor_.column, rows[size_t(row)]);
  AbsorbEchoElsewhere(rows, row, nullptr);
  heard_ = rows;
  observed_ = rows;
  heardCursor_ = cursor;
  for (RowHistory& h : history_) h.stale = false;
  afterKey_ = true;
  FollowInput(cursor);
}

void SettledChanges::Observe(const CellRows& rows, long nowMs) {
  Fit(rows.size());
  if (!afterKey_) {
    const int n = int(rows.size());
    const int shift = BestShift(observed_, rows);
    for (int i = 0; i < n; ++i) {
      const int j = i + shift;
      if (j < 0 || j >= n) continue;  // scrolled in: new text, not a change in place
      if (rows[size_t(i)] == observed_[size_t(j)] || rows[size_t(i)] == observed_[size_t(i)]) continue;
      std::deque<long>& changes = history_[size_t(i)].changes;
      if (changes.empty() || nowMs - changes.back() >= options_.repeatSpacingMs) changes.push_back(nowMs);
      while (!changes.empty() && changes.front() <= nowMs - options_.repeatWindowMs) changes.pop_front();
    }
  }
  observed_ = rows;
}

bool SettledChanges::Repeating(int row, long nowMs) {
  std::deque<long>& changes = history_[size_t(row)].changes;
  while (!changes.empty() && changes.front() <= nowMs - options_.repeatWindowMs) changes.pop_front();
  return int(changes.size()) > options_.repeatLimit;
}

long SettledChanges::NextCalmMs() const {
  long next = -1;
  for (const RowHistory& h : history_) {
    if (!h.stale) continue;
    const size_t limit = size_t(std::max(0, options_.repeatLimit));
    // It calms once all but repeatLimit of its changes left the window.
    const long at = h.changes.size() <= limit
                        ? 0
                        : h.changes[h.changes.size() - limit - 1] + options_.repeatWindowMs;
    if (next < 0 || at < next) next = at;
  }
  return next;
}

std::vector<SettledText> SettledChanges::Settle(const CellRows& rows, CellSpot cursor, long nowMs) {
  Observe(rows, nowMs);
  const int n = int(rows.size());
  const int shift = BestShift(heard_, rows);
  const int heardRow = heardCursor_.row < n ? heardCursor_.row : -1;
  const int echoRow = heardRow >= 0 && heardRow - shift >= 0 && heardRow - shift < n ? heardRow - shift : -1;
  const size_t typedBefore = typed_.size();
  const bool opened = opened_;
  opened_ = false;
  // A row holding the echo and more (a name completed after typing): the
  // echo counts as heard, the rest is said.
  CellRow withEcho;
  const bool echoed = echoRow >= 0 && AbsorbEcho(heard_[size_t(heardRow)], heardCursor_.column,
                                                 rows[size_t(echoRow)], &withEcho);
  if (!echoed && typed_.size() < typedBefore) heard_[size_t(heardRow)] = withEcho;
  // Typed keys the host answered on the cursor row without echoing them (a
  // search as it is typed): only what changed there is said.
  const bool typedAnswer = afterKey_ && !echoed && typed_.size() == typedBefore && typedBefore > 0;
  std::vector<bool> echoedElsewhere(size_t(n), false);
  if (shift == 0) AbsorbEchoElsewhere(rows, echoRow, &echoedElsewhere);
  // Typed text the host answered without echoing it will not come back.
  if (typed_.size() == typedBefore || lineEnded_) typed_.clear();
  lineEnded_ = false;
  if (input_.row >= 0) input_.row -= shift;
  FollowInput(cursor);

  const CellRow blank = BlankCellRow();
  CellRows next = rows;
  std::vector<SettledText> said;
  bool pageChanged = false;
  // With no key, rows that seem to have moved may as well be a list sorted
  // anew where it stands (processes, meters): a cell that held text where
  // it stood and changed is churn too.
  std::vector<std::string> seenInPlace;
  if (fullScreen_ && !afterKey_ && !opened && shift != 0) seenInPlace = seen_;
  if (fullScreen_) {
    ShiftFlags(shift);
    int changed = 0, filled = 0;
    for (int i = 0; i < n; ++i) {
      const int j = i + shift;
      if (TextLength(rows[size_t(i)]) > 0) ++filled;
      if (j < 0 || j >= n || !(rows[size_t(i)] == heard_[size_t(j)])) ++changed;
    }
    pageChanged = 2 * changed > std::max(filled, n / 2);
  }
  for (int i = 0; i < n; ++i) {
    const CellRow& now = rows[size_t(i)];
    const int j = i + shift;
    const bool paired = j >= 0 && j < n;
    const CellRow& before = paired ? heard_[size_t(j)] : blank;
    RowHistory& h = history_[size_t(i)];
    h.stale = false;  // until it is kept quiet below
    if (paired && now == before) continue;
    // A row that stayed where it was while the rest scrolled (a status
    // line); the row the cursor left moved with the scroll.
    if (shift != 0 && now == heard_[size_t(i)] && i != heardRow) continue;
    if ((i == echoRow && echoed) || echoedElsewhere[size_t(i)]) continue;
    const bool keyRow = afterKey_ && (i == cursor.row || i == echoRow);
    const std::vector<Span> spans =
        typedAnswer && keyRow ? TypedAnswerSpans(before, now)
                              : ChangedSpans(before, now, i == cursor.row ? cursor.column : -1,
                                             keyRow && i == input_.row ? input_.column : -1);
    if (spans.empty()) continue;
    if (fullScreen_) {
      if (!opened && !keyRow && KeptQuiet(i, paired ? j : -1, before, now, pageChanged)) continue;
      if (size_t(i) < seenInPlace.size() && ChangedOverText(heard_[size_t(i)], now, seenInPlace[size_t(i)]))
        continue;
    } else if (!keyRow) {
      if (Repeating(i, nowMs)) {
        const bool heardLately = h.lastSpoken >= 0 && nowMs - h.lastSpoken < options_.repeatWindowMs;
        if (h.quiet || heardLately) {
          h.quiet = true;
          h.stale = true;
          next[size_t(i)] = before;
          continue;
        }
        h.quiet = true;  // said this once, then quiet
      } else {
        h.quiet = false;
      }
    }
    h.lastSpoken = nowMs;
    AddTexts(i, now, spans, said, fullScreen_);
  }
  // A key took the cursor to another row that did not change (the next
  // field of a form, a line walked with the arrows): that row is said.
  const int from = heardRow >= 0 ? heardRow - shift : -1;
  if (afterKey_ && cursor.row >= 0 && cursor.row < n && cursor.row != from &&
      !echoedElsewhere[size_t(cursor.row)] &&
      std::none_of(said.begin(), said.end(), [&](const SettledText& t) { return t.row == cursor.row; })) {
    const CellRow& row = rows[size_t(cursor.row)];
    AddTexts(cursor.row, row, {Span{0, TextLength(row)}}, said, fullScreen_);
    std::stable_sort(said.begin(), said.end(),
                     [](const SettledText& a, const SettledText& b) { return a.row < b.row; });
  }
  // A dialog or menu just put up (a screen, or after a key several rows of
  // one): its focus is named last, after the text.
  std::vector<int> rowsSaid;
  for (const SettledText& t : said)
    if (rowsSaid.empty() || rowsSaid.back() != t.row) rowsSaid.push_back(t.row);
  const bool dialog = fullScreen_ && afterKey_ && rowsSaid.size() >= 3;
  SettledText focus;
  if ((opened || dialog) && FocusOf(rows, cursor, &focus, !opened) &&
      std::any_of(said.begin(), said.end(), [&](const SettledText& t) { return t.row == focus.row; })) {
    std::erase_if(said, [&](const SettledText& t) { return t == focus; });
    said.push_back(focus);
  }
  if (fullScreen_) MarkSeen(next);
  heard_ = std::move(next);
  heardCursor_ = cursor;
  afterKey_ = false;
  return said;
}

}  // namespace reading
