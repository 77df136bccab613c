#include "QuorvantaCore/util/Locale.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

namespace quorvanta::core {

// The locale's formatter, and one made from it per precision asked for: a formatter is compiled
// by ICU on its first uses, so making a new one for every number (as a table's size column asks
// for dozens on every paint) costs far more than the formatting.
struct Locale::Formatter {
    static constexpr int kDigits = 16;  // fraction digits 0 to 15

    icu::number::LocalizedNumberFormatter icu;
    mutable std::mutex lock;
    mutable std::array<std::unique_ptr<const icu::number::LocalizedNumberFormatter>, kDigits * kDigits>
        byPrecision;  // lock; [least * kDigits + most], made on first use

    const icu::number::LocalizedNumberFormatter& withFraction(int least, int most) const {
        std::lock_guard guard(lock);
        auto& made = byPrecision[static_cast<std::size_t>(least * kDigits + most)];
        if (!made)
            made = std::make_unique<const icu::number::LocalizedNumberFormatter>(
                icu.precision(icu::number::Precision::minMaxFraction(least, most)));
        return *made;
    }
};

Locale::Locale(std::string_view identifier) : identifier_(identifier) {
    // ICU reads "pt_BR" and "pt-BR" alike.
    const icu::Locale locale(identifier_.c_str());
    auto formatter = std::make_shared<Formatter>();
    formatter->icu = icu::number::NumberFormatter::withLocale(locale);
    formatter_ = std::move(formatter);
}

const std::string& Locale::identifier() const { return identifier_; }

std::string Locale::formatNumber(double value, int fractionDigits) const {
    return formatNumber(value, fractionDigits, fractionDigits);
}

std::string Locale::formatNumber(double value, int minFractionDigits, int maxFractionDigits) const {
    const int most = std::clamp(maxFractionDigits, 0, 15);
    const int least = std::min(std::clamp(minFractionDigits, 0, 15), most);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = formatter_->withFraction(least, most).formatDouble(value, status);
    std::string text;
    if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(text);
    if (U_SUCCESS(status)) return text;
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%.*f", most, value);
    return fallback;
}

std::string Locale::formatInteger(std::int64_t value) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = formatter_->icu.formatInt(value, status);
    std::string text;
    if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(text);
    if (U_SUCCESS(status)) return text;
    return std::to_string(value);
}

}  // namespace quorvanta::core
