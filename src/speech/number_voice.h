// Numbers, the time and the date said by joining recorded words from the
// letters folder ("_" + word cut to 8 characters + ".wav").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

// Largest number with words: fifteen digits.
constexpr uint64_t kMaxSpokenNumber = 999'999'999'999'999ULL;

// Brazilian Portuguese words of n in Windows-1252 ("milhão"), separated by
// spaces; a group with a scale word keeps its trailing space ("um milhão ").
// Empty above kMaxSpokenNumber.
std::string NumberToWords(uint64_t n);

// The same for a text of digits; leading zeros are ignored. Empty when the
// text is empty, holds anything but digits, or is above kMaxSpokenNumber.
std::string DigitsToWords(std::string_view digits);

// The recording name of one word: ã/õ (Windows-1252 or UTF-8) plain,
// dezessete as dezeset, "_" in front, cut to 8 characters; feminine turns
// um/dois into uma/duas. Empty for an empty word.
std::string NumberWordSound(std::string_view word, bool feminine);

// Every word this module can ask a recording for, as written here (ASCII but
// for Windows-1252 ã/õ): number and scale words, "e", "uma", "duas", hour,
// minute, week-day, "primeiro", "de" and month words. NumberWordSound(word,
// false) gives each one's recording name.
std::vector<std::string> AllNumberWords();

// Plays the recordings of the space-separated words in order; feminine
// applies to the last word only. A missing recording is left out; a waiting
// key stops the rest (and stays in the queue).
void SpeakNumberWords(std::string_view words, bool feminine);

// "vinte e uma horas trinta minutos". Nothing for an hour outside 0-23 or a
// minute outside 0-59.
void SpeakTime(int hour, int minute);
void SpeakTimeNow();

// "Terca primeiro de Dezembro de dois mil e vinte e seis". Nothing for a date
// that does not exist or a year outside 1-9999.
void SpeakDate(int day, int month, int year);
void SpeakDateNow();

// 0 = Sunday, proleptic Gregorian calendar; -1 for an impossible date.
int WeekDay(int day, int month, int year);

}  // namespace speech
