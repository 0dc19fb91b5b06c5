/* Times: shown in UTC with their distance from the time of judgement, and --now. */
#include "inspect.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* "2026-12-24 09:30:00 UTC" (iso: "2026-12-24T09:30:00Z"), or "out of range". */
void utc_text(int64_t t, int iso, char *out, size_t cap) {
    struct tm tm;
    time_t tt = (time_t)t;
    /* Each test guards the next: the round trip catches a time_t too narrow for t, and gmtime_r
       fails when the year does not fit an int. Years outside 0 to 9999 are refused. strftime
       returns 0 when cap is too small and leaves out unspecified, so the fallback writes it again. */
    if ((int64_t)tt != t || !gmtime_r(&tt, &tm) || tm.tm_year > 9999 - 1900 || tm.tm_year < -1900 ||
        !strftime(out, cap, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S UTC", &tm))
        snprintf(out, cap, "out of range");
}

/* A distance in words: "45 s", "12 min", "3 h 12 min", "1 day 4 h", "9 days", "74 years". */
void span_text(uint64_t s, char *out, size_t cap) {
    /* Each branch relies on the ones above having failed, and division drops the remainder. 11520
       s gives 11520 / 3600 = 3 h and 192 % 60 = 12 min; a zero second unit is left out. */
    if (s < 60) snprintf(out, cap, "%llu s", (unsigned long long)s);
    else if (s < 3600) snprintf(out, cap, "%llu min", (unsigned long long)(s / 60));
    else if (s < 86400 && s / 60 % 60) snprintf(out, cap, "%llu h %llu min", (unsigned long long)(s / 3600), (unsigned long long)(s / 60 % 60));
    else if (s < 86400) snprintf(out, cap, "%llu h", (unsigned long long)(s / 3600));
    else if (s < 2 * 86400 && s / 3600 % 24) snprintf(out, cap, "1 day %llu h", (unsigned long long)(s / 3600 % 24));
    else if (s < 2 * 86400) snprintf(out, cap, "1 day");
    else if (s < 730 * 86400ull) snprintf(out, cap, "%llu days", (unsigned long long)(s / 86400));
    else snprintf(out, cap, "%llu years", (unsigned long long)(s / 31557600));
}

/* Subtracts as unsigned because the signed difference can overflow: INT64_MIN and INT64_MAX are
   2^64 - 1 apart. */
uint64_t distance(int64_t a, int64_t b) {
    return a >= b ? (uint64_t)a - (uint64_t)b : (uint64_t)b - (uint64_t)a;
}

/* What exp means at `now`, worded from the library's isExpired. */
void exp_phrase(int64_t exp, int64_t now, int expired, char *out, size_t cap) {
    char span[64];
    span_text(distance(exp, now), span, sizeof span);
    /* INT64_MIN marks an out of range value and must be tested before exp <= 0, which would also
       match it. */
    if (exp == INT64_MIN) snprintf(out, cap, "out of range: the token never expires");
    else if (exp <= 0) snprintf(out, cap, "not positive: the token never expires");
    else if (expired && exp == now) snprintf(out, cap, "expired this second");
    else if (expired) snprintf(out, cap, "expired %s ago", span);
    else if (now <= 0) snprintf(out, cap, "not judged: the time of judgement is 0 or less");
    else snprintf(out, cap, "expires in %s", span);
}

void iat_phrase(int64_t iat, int64_t now, char *out, size_t cap) {
    char span[64];
    span_text(distance(iat, now), span, sizeof span);
    /* Unlike in exp_phrase, a zero or negative iat is still compared with now. */
    if (iat == INT64_MIN) snprintf(out, cap, "out of range");
    else if (now <= 0) snprintf(out, cap, "not compared: the time of judgement is 0 or less");
    else if (iat > now) snprintf(out, cap, "issued %s in the future: check the device clock", span);
    else if (iat == now) snprintf(out, cap, "issued this second");
    else snprintf(out, cap, "issued %s ago", span);
}

/* Days since 1970-01-01 of a proleptic Gregorian date. */
static int64_t days_from_civil(int64_t y, int m, int d) {
    /* Years are counted from March, so a leap day falls at the end and January and February belong
       to the year before. */
    y -= m <= 2;
    /* Rounds down for negative years too, where plain division would round towards zero: -1 gives
       era -1. */
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    /* Days since 1 March: April is month 1, so (153 + 2) / 5 = 31. */
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    /* An era of 400 years has 146097 days, and 719468 shifts day 0 to 1970-01-01. For 2000-03-01,
       era is 5 and doe 0: 730485 - 719468 = 11017. */
    return era * 146097 + doe - 719468;
}

/* A time between 2000 and 2100 in milliseconds (as seconds: long past the year 3000). */
static int looks_like_ms(double v) { return v >= 946684800000.0 && v < 4102444800000.0; }

/* --now: Unix seconds or YYYY-MM-DDTHH:MM:SSZ. 0 with *why set when it is neither. */
int parse_now(const char *s, int64_t *out, const char **why) {
    char *end;
    /* strtoll reports overflow through errno but never clears it. */
    errno = 0;
    long long v = strtoll(s, &end, 10);
    *why = "whole seconds (Unix time) or an ISO 8601 UTC time such as 2026-12-22T10:00:00Z";
    /* An ISO time stops strtoll at its first hyphen, so it falls through to sscanf. */
    if (!errno && end != s && !*end) {
        if (looks_like_ms((double)v)) {
            *why = "seconds, not milliseconds (this looks like milliseconds: divide by 1000)";
            return 0;
        }
        *out = (int64_t)v;
        return 1;
    }
    int y, mo, d, h, mi, se;
    char z = 0, extra = 0;
    /* Exactly 7 conversions means nothing follows the Z. %2d also takes one digit or a sign, hence
       the length and lower bound checks. Second 60 counts as the next minute's first. */
    if (sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &y, &mo, &d, &h, &mi, &se, &z, &extra) == 7 && z == 'Z' &&
        strlen(s) == 20 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && se <= 60 && h >= 0 &&
        mi >= 0 && se >= 0) {
        *out = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
        return 1;
    }
    return 0;
}


void nbf_phrase(int64_t nbf, int64_t now, char *out, size_t cap) {
    char span[64];
    span_text(distance(nbf, now), span, sizeof span);
    if (nbf > now) snprintf(out, cap, "valid in %s (the library does not read nbf)", span);
    else snprintf(out, cap, "valid since %s ago (the library does not read nbf)", span);
}

