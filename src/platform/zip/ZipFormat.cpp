/*
 * Converts between time_t and the packed date and time of ZIP headers, using the local time zone
 * in both directions.
 */
#include "platform/zip/ZipFormat.h"

namespace qv::zip {

DosDateTime ToDosDateTime(std::time_t t) {
    std::tm tm{};
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80)
        return DosDateTime{0, static_cast<std::uint16_t>((1 << 5) | 1)};  // 1980-01-01 00:00:00
    if (tm.tm_year > 207)
        return DosDateTime{static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29),
                           static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31)};
    // 2024-03-15 13:45:31 packs to time 13<<11 | 45<<5 | 15 = 28079 and date 44<<9 | 3<<5 | 15 =
    // 22639; the odd second is lost, so it reads back as 13:45:30.
    DosDateTime dos;
    dos.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    dos.date =
        static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return dos;
}

std::time_t FromDosDateTime(DosDateTime dos) {
    std::tm tm{};
    tm.tm_year = ((dos.date >> 9) & 0x7F) + 80;
    int month = (dos.date >> 5) & 0x0F;
    int day = dos.date & 0x1F;
    // A zero month or day (seen in careless writers) is read as the first.
    tm.tm_mon = (month == 0 ? 1 : month) - 1;
    tm.tm_mday = day == 0 ? 1 : day;
    tm.tm_hour = (dos.time >> 11) & 0x1F;
    tm.tm_min = (dos.time >> 5) & 0x3F;
    tm.tm_sec = (dos.time & 0x1F) * 2;
    // A negative value makes mktime work out whether daylight saving time applies, which the DOS
    // fields do not record.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace qv::zip
