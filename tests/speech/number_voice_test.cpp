// Number words and the recordings heard for numbers, the time and the date.
#include "speech/number_voice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/console_fixture.h"
#include "support/test_support.h"

namespace {

using testsupport::WriteFile;

struct WordsCase {
  // From 10^15 upward the expected text is empty, so the largest number with words is
  // 999,999,999,999,999.
  uint64_t number;
  // A number that ends in a scale word keeps a space after it, as in "mil " or "um milhão ", while
  // "mil e um" ends without one. The comparison is exact, so dropping that space breaks these
  // rows.
  const char* words;  // Windows-1252
};

// The words go by groups of three digits, and "e" stands before the last group that is not zero:
// 1,001,000 is "um milhão e mil ", but 2,001,500 is "dois milhões mil e quinhentos", with nothing
// between the millions and the thousands. One thousand is plain "mil", without "um". Literals such
// as "\xF5" "es" are cut in two because a hex escape would otherwise take the following "e" as
// another digit.
TEST(NumberVoiceWords, NumberToWordsTable) {
  const WordsCase cases[] = {
      {2026, "dois mil e vinte e seis"},
      {1500, "mil e quinhentos"},
      {1234, "mil e duzentos e trinta e quatro"},
      {100, "cem"},
      {1000000, "um milh\xE3o "},
      {115, "cento e quinze"},
      {0, "zero"},
      {1, "um"},
      {10, "dez"},
      {17, "dezessete"},
      {20, "vinte"},
      {99, "noventa e nove"},
      {101, "cento e um"},
      {110, "cento e dez"},
      {200, "duzentos"},
      {999, "novecentos e noventa e nove"},
      {1000, "mil "},
      {1001, "mil e um"},
      {1100, "mil e cem"},
      {2000, "dois mil "},
      {10000, "dez mil "},
      {100000, "cem mil "},
      {101000, "cento e um mil "},
      {999999, "novecentos e noventa e nove mil e novecentos e noventa e nove"},
      {1000001, "um milh\xE3o e um"},
      {2000000, "dois milh\xF5" "es "},
      {1001000, "um milh\xE3o e mil "},
      {2001500, "dois milh\xF5" "es mil e quinhentos"},
      {1000000000, "um bilh\xE3o "},
      {3000000017, "tres bilh\xF5" "es e dezessete"},
      {1000000000000, "um trilh\xE3o "},
      {999999999999999,
       "novecentos e noventa e nove trilh\xF5" "es novecentos e noventa e nove bilh\xF5"
       "es novecentos e noventa e nove milh\xF5" "es novecentos e noventa e nove mil e "
       "novecentos e noventa e nove"},
      {1000000000000000, ""},
      {UINT64_MAX, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(speech::NumberToWords(c.number), c.words) << c.number;
}

// Leading zeros do not count towards the limit, so a long run of zeros before a 1 is still "um",
// while sixteen digits starting with 1 give empty text. A letter, sign, space or point anywhere
// refuses the whole text instead of reading the digits around it.
TEST(NumberVoiceWords, DigitsToWordsTakesOnlyDigitTexts) {
  struct Case {
    const char* digits;
    const char* words;
  };
  const Case cases[] = {
      {"", ""},
      {"0", "zero"},
      {"000", "zero"},
      {"007", "sete"},
      {"2026", "dois mil e vinte e seis"},
      {"999999999999999", nullptr},  // same as the number
      {"000000000000000000001", "um"},
      {"1000000000000000", ""},
      {"1234567890123456", ""},
      {"12a", ""},
      {"-5", ""},
      {" 5", ""},
      {"1.000", ""},
  };
  for (const auto& c : cases) {
    // The row with a null text takes its expected words from the number form, which ties
    // kMaxSpokenNumber to fifteen nines: if the constant changes, that row fails.
    const std::string expected =
        c.words ? c.words : speech::NumberToWords(speech::kMaxSpokenNumber);
    EXPECT_EQ(speech::DigitsToWords(c.digits), expected) << '"' << c.digits << '"';
  }
  // Length alone must not decide: five thousand zeros are still zero, and five thousand nines must
  // give empty text, not the words of a value that wrapped round.
  EXPECT_EQ(speech::DigitsToWords(std::string(5000, '0')), "zero");
  EXPECT_EQ(speech::DigitsToWords(std::string(5000, '9')), "");
}

// A name is an underscore and at most seven letters, without accents, whether the word comes in
// Windows-1252 or in UTF-8. A plain cut would give "dezessete" and "dezesseis" the same name, so
// the first has its own spelling, "_dezeset". A word with a dot, a slash or a stray byte gives an
// empty name, so text cannot lead to a path outside the letters folder.
TEST(NumberVoiceWords, RecordingNames) {
  struct Case {
    const char* word;
    // Changes "um" to "_uma" and "dois" to "_duas"; "tres" has one form for both.
    bool feminine;
    const char* name;
  };
  const Case cases[] = {
      {"dezessete", false, "_dezeset"},
      {"dezesseis", false, "_dezesse"},
      {"quatrocentos", false, "_quatroc"},
      {"milh\xE3o", false, "_milhao"},
      {"milh\xF5" "es", false, "_milhoes"},
      {"trilh\xF5" "es", false, "_trilhoe"},
      {"milh\xC3\xA3o", false, "_milhao"},  // UTF-8 ã
      {"um", true, "_uma"},
      {"dois", true, "_duas"},
      {"um", false, "_um"},
      {"tres", true, "_tres"},
      {"e", false, "_e"},
      {"", false, ""},
      {"../x", false, ""},
      {"a/b", false, ""},
      {"um\xFF", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(speech::NumberWordSound(c.word, c.feminine), c.name) << c.word;
}

TEST(NumberVoiceWords, WeekDays) {
  struct Case {
    // The week day counts from 0 for Sunday, so 15/12/2026, a Tuesday, is 2. A date that does not
    // exist, or a year outside 1 to 9999, gives -1.
    int day, month, year, weekDay;
  };
  // The leap year rule is tested at the centuries: 29/2/2000 exists, 29/2/1900 does not.
  const Case cases[] = {
      {15, 12, 2026, 2}, {1, 1, 2100, 5},  {29, 2, 2000, 2}, {1, 1, 1, 1},
      {31, 12, 9999, 5}, {1, 3, 1900, 4},  {29, 2, 1900, -1}, {29, 2, 2023, -1},
      {31, 4, 2024, -1}, {0, 1, 2024, -1}, {1, 0, 2024, -1},  {1, 13, 2024, -1},
      {1, 1, 0, -1},     {1, 1, 10000, -1}, {-1, -1, -1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(speech::WeekDay(c.day, c.month, c.year), c.weekDay)
        << c.day << "/" << c.month << "/" << c.year;
}

// Every recording the numbers, the time and the date use, in a letters
// folder named by QUIRVA.INI.
class NumberVoiceSpeech : public testsupport::HeadlessConsoleTest {
 protected:
  // The files hold four bytes and no samples, which is enough because these tests compare the
  // names of the sounds and not what they contain.
  NumberVoiceSpeech() {
    std::filesystem::create_directories(Letters());
    WriteFile(dir_ / "QUIRVA.INI", "[TRADUTOR]\r\nDIRLETRAS=" + Letters() + "\r\n");
    // These are names already cut to seven letters, and days and months start with a capital. A
    // new word in the spoken forms needs its recording here, or it will be missing from what is
    // heard.
    const char* names[] = {
        "zero",     "um",       "uma",      "dois",     "duas",     "tres",     "quatro",
        "cinco",    "seis",     "sete",     "oito",     "nove",     "dez",      "onze",
        "doze",     "treze",    "quatorz", "quinze",   "dezesse",  "dezeset",  "dezoito",
        "dezenov", "vinte",    "trinta",   "quarent", "cinquen", "sessent", "setenta",
        "oitenta",  "noventa",  "cem",      "cento",    "duzento", "trezent", "quatroc",
        "quinhen", "seiscen", "setecen", "oitocen", "novecen", "mil",      "milhao",
        "milhoes",  "bilhao",   "bilhoes",  "trilhao",  "trilhoe",  "e",        "hora",
        "horas",    "minuto",   "minutos",  "primeir",  "de",       "Domingo",  "Segunda",
        "Terca",    "Quarta",   "Quinta",   "Sexta",    "Sabado",   "Janeiro",  "Feverei",
        "Marco",    "Abril",    "Maio",     "Junho",    "Julho",    "Agosto",   "Setembr",
        "Outubro",  "Novembr",  "Dezembr"};
    for (const char* name : names) WriteFile(Letters() + "/_" + name + ".wav", "RIFF");
  }

  std::string Letters() const { return dir_ / "letras"; }

  // The recordings heard since the last call, by name.
  std::vector<std::string> Heard() {
    std::vector<std::string> names;
    for (const std::string& line : Spoken()) {
      // Anything logged other than a recording, such as a spelled text, fails the test here
      // instead of passing as a name.
      EXPECT_EQ(line.rfind("sound\t", 0), 0u) << line;
      names.push_back(line.substr(line.find('\t') + 1));
    }
    return names;
  }
};

using Names = std::vector<std::string>;

// Blanks and tabs in any number separate the words, so the space that ends "um milhão " makes no
// sound of its own. The feminine form goes to the last word alone: "dois milhões" keeps "_dois",
// while "vinte e dois" ends in "_duas".
TEST_F(NumberVoiceSpeech, NumberWordsInOrder) {
  speech::SpeakNumberWords(speech::NumberToWords(1000001), false);
  EXPECT_EQ(Heard(), (Names{"_um", "_milhao", "_e", "_um"}));
  speech::SpeakNumberWords(speech::NumberToWords(2000000), true);
  EXPECT_EQ(Heard(), (Names{"_dois", "_milhoes"})) << "feminine is for the last word";
  speech::SpeakNumberWords(speech::NumberToWords(3417), false);
  EXPECT_EQ(Heard(), (Names{"_tres", "_mil", "_e", "_quatroc", "_e", "_dezeset"}));
  speech::SpeakNumberWords("  vinte \t e  dois ", true);
  EXPECT_EQ(Heard(), (Names{"_vinte", "_e", "_duas"}));
  // These three calls are read together below: empty text, blanks and a word shaped like a path
  // must all stay silent.
  speech::SpeakNumberWords("", true);
  speech::SpeakNumberWords("   ", false);
  speech::SpeakNumberWords("../../etc/passwd", false);
  EXPECT_EQ(Heard(), Names{});
}

// Hours are feminine and minutes masculine, so 2:01 is "_duas _horas _um _minuto". Hours 0 and 1
// take the singular, a full hour says nothing about minutes, and no "_e" joins the two parts. If
// either value is out of range, the other is not spoken either.
TEST_F(NumberVoiceSpeech, TimeTable) {
  struct Case {
    int hour, minute;
    Names heard;
  };
  const Case cases[] = {
      {0, 0, {"_zero", "_hora"}},
      {1, 0, {"_uma", "_hora"}},
      {2, 1, {"_duas", "_horas", "_um", "_minuto"}},
      {21, 0, {"_vinte", "_e", "_uma", "_horas"}},
      {12, 22, {"_doze", "_horas", "_vinte", "_e", "_dois", "_minutos"}},
      {17, 16, {"_dezeset", "_horas", "_dezesse", "_minutos"}},
      {23, 59, {"_vinte", "_e", "_tres", "_horas", "_cinquen", "_e", "_nove", "_minutos"}},
      {24, 0, {}},
      {-1, 5, {}},
      {3, 60, {}},
      {3, -1, {}},
  };
  for (const auto& c : cases) {
    speech::SpeakTime(c.hour, c.minute);
    EXPECT_EQ(Heard(), c.heard) << c.hour << ":" << c.minute;
  }
}

// The order is week day, day, month, year, with "_de" before the month and the year. Day 1 is the
// ordinal "_primeir", but 21 ends in a plain "_um". An impossible date is silent from the start,
// without even a week day.
TEST_F(NumberVoiceSpeech, DateTable) {
  struct Case {
    int day, month, year;
    Names heard;
  };
  const Case cases[] = {
      {15, 12, 2026,
       {"_Terca", "_quinze", "_de", "_Dezembr", "_de", "_dois", "_mil", "_e", "_vinte", "_e",
        "_seis"}},
      {1, 1, 2100,
       {"_Sexta", "_primeir", "_de", "_Janeiro", "_de", "_dois", "_mil", "_e", "_cem"}},
      {2, 2, 2000, {"_Quarta", "_dois", "_de", "_Feverei", "_de", "_dois", "_mil"}},
      {17, 9, 2017,
       {"_Domingo", "_dezeset", "_de", "_Setembr", "_de", "_dois", "_mil", "_e", "_dezeset"}},
      {21, 3, 2001, {"_Quarta", "_vinte", "_e", "_um", "_de", "_Marco", "_de", "_dois",
                     "_mil", "_e", "_um"}},
      {31, 12, 1999,
       {"_Sexta", "_trinta", "_e", "_um", "_de", "_Dezembr", "_de", "_mil", "_e", "_novecen",
        "_e", "_noventa", "_e", "_nove"}},
      {29, 2, 2023, {}},
      {1, 13, 2024, {}},
      {0, 1, 2024, {}},
      {1, 1, -2024, {}},
  };
  for (const auto& c : cases) {
    speech::SpeakDate(c.day, c.month, c.year);
    EXPECT_EQ(Heard(), c.heard) << c.day << "/" << c.month << "/" << c.year;
  }
}

// With all recordings present, 5:31 would be "_cinco _horas _trinta _e _um _minutos". The two
// removed files drop out and the rest keeps its order.
TEST_F(NumberVoiceSpeech, MissingRecordingIsLeftOut) {
  std::filesystem::remove(Letters() + "/_horas.wav");
  std::filesystem::remove(Letters() + "/_e.wav");
  speech::SpeakTime(5, 31);
  EXPECT_EQ(Heard(), (Names{"_cinco", "_trinta", "_um", "_minutos"}));
}

TEST_F(NumberVoiceSpeech, NoLettersFolderSaysNothing) {
  std::filesystem::remove_all(Letters());
  speech::SpeakDate(15, 12, 2026);
  speech::SpeakTime(10, 10);
  EXPECT_EQ(Heard(), Names{});
}

TEST_F(NumberVoiceSpeech, WaitingKeyStopsAndStaysQueued) {
  StartScripted("x");
  // The key must have arrived before the first call, or speech could begin and the silence
  // expected below would fail.
  ASSERT_TRUE(testsupport::WaitUntil([] { return console::KeyWaiting(); }, 5000));
  speech::SpeakDate(15, 12, 2026);
  speech::SpeakTime(21, 30);
  speech::SpeakNumberWords("vinte e um", false);
  EXPECT_EQ(Heard(), Names{});
  // Speech may look at the waiting key but must not take it, since the key belongs to whoever
  // reads the console next.
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

// The clock may turn between the query and the speech; then try again.
TEST_F(NumberVoiceSpeech, NowFormsSayTheConsoleClock) {
  bool same = false;
  for (int attempt = 0; attempt < 3 && !same; ++attempt) {
    const console::Time before = console::CurrentTime();
    speech::SpeakTimeNow();
    // What was heard is taken before the time is spoken again, or both runs would end up in one
    // list.
    const Names now = Heard();
    const console::Time after = console::CurrentTime();
    speech::SpeakTime(before.hour, before.minute);
    same = before.hour == after.hour && before.minute == after.minute && now == Heard();
  }
  EXPECT_TRUE(same);
  // Without this the date loop would not run at all, because the time loop has left the flag true.
  same = false;
  for (int attempt = 0; attempt < 3 && !same; ++attempt) {
    const console::Date before = console::CurrentDate();
    speech::SpeakDateNow();
    const Names now = Heard();
    const console::Date after = console::CurrentDate();
    speech::SpeakDate(before.day, before.month, before.year);
    // Two silent runs would also be equal, so an empty list does not count as a match.
    same = before.day == after.day && !now.empty() && now == Heard();
  }
  EXPECT_TRUE(same);
}

}  // namespace
