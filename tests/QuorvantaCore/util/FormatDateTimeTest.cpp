/*
 * Checks that Format::dateTime turns a count of UTC seconds into an abbreviated date and a short
 * time, using the locale's pattern and the calendar's time zone. The helper utc builds those
 * seconds from a UTC date through std::chrono, and berlin supplies the zone that most cases use.
 * The table tests compare exact strings for each locale or zone. The last two tests check that an
 * unknown locale still shows the year and the local time, and that four threads calling at once
 * all get the same text.
 */
#include "QuorvantaCore/util/Format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

using namespace std::chrono;

// The English cases put this narrow no-break space between the time and "PM" rather than an
// ordinary space, so an exact comparison has to include it.
constexpr const char* kDateNarrowNoBreakSpace = "\u202f";

// Seconds since 1970 of a UTC date and time.
std::int64_t utc(int year, unsigned month, unsigned day, int hour, int minute) {
    // sys_days turns the calendar date into midnight UTC of that day, and adding hours and minutes
    // keeps the sum at seconds precision.
    const sys_seconds at = sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) +
                           hours(hour) + minutes(minute);
    return at.time_since_epoch().count();
}

// The result of Calendar::named is dereferenced without a check, so each zone named in these tests
// is expected to exist.
Calendar berlin() { return *Calendar::named("Europe/Berlin"); }

TEST(DateFormat, AbbreviatedDateAndShortTimeInTheLocale) {
    const auto winter = utc(2024, 3, 7, 15, 0);  // 16:00 in Berlin (UTC+1)
    const std::string pm = std::string(kDateNarrowNoBreakSpace) + "PM";
    const struct {
        const char* locale;
        std::string text;
    } cases[] = {
        {"en", "Mar 7, 2024, 4:00" + pm}, {"en_US", "Mar 7, 2024, 4:00" + pm}, {"de", "7. März 2024, 16:00"},
        {"de_DE", "7. März 2024, 16:00"}, {"fr", "7 mars 2024, 16:00"},        {"es", "7 mar 2024, 16:00"},
        {"it", "7 mar 2024, 16:00"},      {"nl", "7 mrt 2024 16:00"},          {"pt-BR", "7 de mar. de 2024, 16:00"},
        {"ja", "2024年3月7日 16:00"},
    };
    // The locale name is streamed into the failure message so that a mismatch shows which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(Format::dateTime(winter, Locale(c.locale), berlin()), c.text) << c.locale;
}

// The expected times follow each zone's offset. Asia/Tokyo's +9 moves 15:00 UTC on the 7th to
// 00:00 on the 8th. On 31 March 2024 Berlin moves from UTC+1 to UTC+2: 00:59 UTC shows as 01:59,
// and one minute later, at 01:00 UTC, the clock shows 03:00.
TEST(DateFormat, TimeZoneOfTheCalendar) {
    const struct {
        std::int64_t at;
        const char* zone;
        const char* text;
    } cases[] = {
        {utc(2024, 3, 7, 15, 0), "UTC", "7. März 2024, 15:00"},
        {utc(2024, 3, 7, 15, 0), "Asia/Tokyo", "8. März 2024, 00:00"},
        {utc(2024, 7, 7, 15, 0), "Europe/Berlin", "7. Juli 2024, 17:00"},  // summer time
        {utc(2024, 3, 31, 0, 59), "Europe/Berlin", "31. März 2024, 01:59"},
        {utc(2024, 3, 31, 1, 0), "Europe/Berlin", "31. März 2024, 03:00"},  // the clock change
        {utc(1970, 1, 1, 0, 0), "UTC", "1. Jan. 1970, 00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::dateTime(c.at, Locale("de"), *Calendar::named(c.zone)), c.text) << c.zone;
}

// An unknown locale's pattern is not pinned down here, so only the year and the Berlin local time
// are looked for as substrings.
TEST(DateFormat, UnknownLocaleStillGivesADate) {
    const auto text = Format::dateTime(utc(2024, 3, 7, 15, 0), Locale("xx_UNKNOWN"), berlin());
    EXPECT_NE(text.find("2024"), std::string::npos) << text;
    EXPECT_NE(text.find("16:00"), std::string::npos) << text;
}

// All four threads share one Locale and one Calendar. Each thread adds only to its own slot of
// wrong, so the counters need no lock, and they are read only after every thread has joined.
TEST(DateFormat, OneFormatterServesManyThreads) {
    const Locale german("de");
    const Calendar zone = berlin();
    const auto at = utc(2024, 3, 7, 15, 0);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The comparison gives a bool, and each mismatch adds 1 to this thread's count.
            for (int i = 0; i < 100; ++i) wrong[t] += Format::dateTime(at, german, zone) != "7. März 2024, 16:00";
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quorvanta::core
