#include "platform/text/Codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "platform/text/Utf8.h"

namespace qv {

namespace {

// An iconv conversion descriptor, closed when it goes out of scope.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts all of in; each input sequence that cannot be converted is skipped and replaced
    // by `replacement` (already in the target encoding). Without `utf8Input` the sequence
    // skipped is one byte; with it, one whole character, so a character the target cannot hold
    // gives one replacement, not one per byte.
    std::string Convert(std::string_view in, std::string_view replacement, bool utf8Input) {
        std::string out;
        out.reserve(in.size() * 2 + 16);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[4096];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            size_t rc = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (rc == static_cast<size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                // EILSEQ or EINVAL (truncated sequence at the end): skip it.
                out.append(replacement);
                unsigned long cp = 0;
                const std::size_t character =
                    utf8Input ? DecodeUtf8(std::string_view(src, left), 0, cp) : 0;
                const std::size_t skip = character > 0 ? character : 1;
                src += skip;
                left -= skip;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        return out;
    }

  private:
    iconv_t cd_;
};

}  // namespace

std::string Gb18030ToUtf8(std::string_view bytes) {
    Iconv conv("UTF-8", "GB18030");
    return conv.Convert(bytes, "\xEF\xBF\xBD", false);
}

std::string Utf8ToGb18030(std::string_view text) {
    Iconv conv("GB18030", "UTF-8");
    return conv.Convert(text, "?", true);
}

}  // namespace qv
