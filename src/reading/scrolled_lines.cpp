// Rows gone unheard, margin-cut words and progress lines, as texts to say.
#include "reading/scrolled_lines.h"

#include <algorithm>

namespace reading {

namespace {

bool Blank(char c) { return uint8_t(c) <= ' '; }

bool BlankRow(const std::string& chars) {
  return std::all_of(chars.begin(), chars.end(), Blank);
}

}  // namespace

std::string LineText(const std::string& chars) {
  std::string out;
  for (char c : chars) {
    if (Blank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

UnheardLines UnheardGoneRows(const std::vector<GoneRow>& gone, const CellRows& heard, int heardCursorRow) {
  UnheardLines out;
  std::string pending;  // a line the margin wrapped, waiting for its end
  bool joining = false;
  for (size_t k = 0; k < gone.size(); ++k) {
    const GoneRow& row = gone[k];
    const bool wasHeard =
        k < heard.size() && (int(k) == heardCursorRow || heard[k].chars == row.chars);
    if (wasHeard) {
      if (joining && !pending.empty()) out.texts.push_back(LineText(pending));
      pending.clear();
      joining = false;
      continue;
    }
    ++out.rows;
    // A word cut at the margin goes on at the next row's first cell.
    pending += row.chars;
    if (row.continued) {
      joining = true;
      continue;
    }
    joining = false;
    if (!BlankRow(pending)) out.texts.push_back(LineText(pending));
    pending.clear();
  }
  if (!pending.empty()) {
    if (!BlankRow(pending)) out.texts.push_back(LineText(pending));
    out.lastContinued = joining;
  }
  return out;
}

void JoinMarginCuts(std::vector<SettledText>& texts, const CellRows& rows, const std::vector<bool>& continued) {
  for (size_t i = 0; i + 1 < texts.size();) {
    const int row = texts[i].row;
    const bool lastOfRow = texts[i + 1].row == row + 1;
    const bool cut = lastOfRow && row >= 0 && size_t(row + 1) < rows.size() && size_t(row) < continued.size() &&
                     continued[size_t(row)] && !rows[size_t(row)].chars.empty() &&
                     !Blank(rows[size_t(row)].chars.back()) && !rows[size_t(row + 1)].chars.empty() &&
                     !Blank(rows[size_t(row + 1)].chars.front()) && !texts[i].text.empty() &&
                     !texts[i + 1].text.empty();
    if (!cut) {
      ++i;
      continue;
    }
    texts[i].text += texts[i + 1].text;
    texts[i].row = texts[i + 1].row;
    texts.erase(texts.begin() + long(i) + 1);
  }
}

void ProgressLine::Observe(int row, int column, const std::string& chars, int scrolled, long nowMs) {
  // Only a line whose text ends at the cursor: a counter or a bar being
  // drawn, not a screen the host updates elsewhere.
  size_t end = chars.size();
  while (end > 0 && Blank(chars[end - 1])) --end;
  const bool atEnd = row >= 0 && column + 1 >= int(end) && end > 0;
  const std::string text = LineText(chars);
  if (row_ >= 0 && scrolled > 0) row_ = std::max(-1, row_ - scrolled);
  if (row != row_ || !atEnd) {
    // The cursor left a line that was running: its last state is due.
    if (rewrites_ >= 2 && text_ != spokenText_ && !text_.empty()) final_.push_back({std::max(row_, 0), text_});
    row_ = atEnd ? row : -1;
    text_ = spokenText_ = text;
    spokenMs_ = nowMs;
    rewrites_ = 0;
    return;
  }
  if (text != text_) {
    text_ = text;
    ++rewrites_;
  }
}

void ProgressLine::Said(const std::vector<SettledText>& said, long nowMs) {
  if (row_ < 0) return;
  for (const SettledText& t : said)
    if (t.row == row_) {
      spokenText_ = text_;
      spokenMs_ = nowMs;
    }
}

void ProgressLine::DropSaid(std::vector<SettledText>& texts) const {
  std::erase_if(texts, [&](const SettledText& t) {
    return std::find(saidTexts_.begin(), saidTexts_.end(), t.text) != saidTexts_.end();
  });
}

void ProgressLine::DropSaid(std::vector<std::string>& texts) const {
  std::erase_if(texts, [&](const std::string& t) {
    return std::find(saidTexts_.begin(), saidTexts_.end(), t) != saidTexts_.end();
  });
}

void ProgressLine::Reset() {
  row_ = -1;
  rewrites_ = 0;
  text_.clear();
  spokenText_.clear();
  final_.clear();
  saidTexts_.clear();
}

std::vector<SettledText> ProgressLine::Due(long nowMs) {
  std::vector<SettledText> due = std::move(final_);
  final_.clear();
  if (row_ >= 0 && rewrites_ >= 2 && text_ != spokenText_ && !text_.empty() && nowMs >= spokenMs_ + intervalMs_) {
    spokenText_ = text_;
    spokenMs_ = nowMs;
    due.push_back({row_, text_});
  }
  for (const SettledText& t : due) saidTexts_.push_back(t.text);
  return due;
}

long ProgressLine::NextDueMs() const {
  if (!final_.empty()) return 0;
  if (row_ < 0 || rewrites_ < 2 || text_ == spokenText_) return -1;
  return spokenMs_ + intervalMs_;
}

}  // namespace reading
