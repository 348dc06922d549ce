#include "platform/versionres/ElfSection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/fs/UniqueFd.h"

namespace qv {

namespace {

constexpr std::uint64_t kMaxSectionSize = 1 << 20;
constexpr std::uint64_t kMaxNameTableSize = 16 << 20;
constexpr std::uint32_t kSectionNoBits = 8;         // SHT_NOBITS
constexpr std::uint32_t kIndexInSection0 = 0xFFFF;  // SHN_XINDEX

// Failure of one step of the reading, carrying the errno value to report.
struct ReadFailure {
    int error;
};

// The fields of a section header that the search needs.
struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

// An open ELF file: its class and byte order, read from the identification bytes.
class ElfFile {
  public:
    ElfFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    // The bytes [offset, offset + count) of the file; ENOEXEC when they lie outside it.
    std::string Read(std::uint64_t offset, std::uint64_t count) const {
        if (offset > size_ || count > size_ - offset)
            throw ReadFailure{ENOEXEC};
        std::string out(count, '\0');
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ReadFailure{errno};
            if (n == 0)
                throw ReadFailure{ENOEXEC};
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

    // Reads the identification and file header; ENOEXEC when they are not those of an ELF file.
    void ReadHeader() {
        const std::string ident = Read(0, 16);
        if (ident.compare(0, 4,
                          "\x7F"
                          "ELF") != 0 ||
            (ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
            throw ReadFailure{ENOEXEC};
        is64_ = ident[4] == 2;
        little_ = ident[5] == 1;
        const std::string h = Read(0, is64_ ? 64 : 52);
        shoff_ = is64_ ? Get(h, 0x28, 8) : Get(h, 0x20, 4);
        shentsize_ = Get(h, is64_ ? 0x3A : 0x2E, 2);
        shnum_ = Get(h, is64_ ? 0x3C : 0x30, 2);
        shstrndx_ = static_cast<std::uint32_t>(Get(h, is64_ ? 0x3E : 0x32, 2));
    }

    // Every section header; none when the file has no section header table.
    std::vector<SectionHeader> SectionHeaders() {
        if (shoff_ == 0)
            return {};
        if (shentsize_ < (is64_ ? 64u : 40u))
            throw ReadFailure{ENOEXEC};
        // With many sections the count and the name table index live in section 0.
        const SectionHeader first = Header(Read(shoff_, shentsize_), 0);
        std::uint64_t count = shnum_ != 0 ? shnum_ : first.size;
        if (shstrndx_ == kIndexInSection0)
            shstrndx_ = first.link;
        if (count > (size_ - std::min(size_, shoff_)) / shentsize_)
            throw ReadFailure{ENOEXEC};
        const std::string table = Read(shoff_, count * shentsize_);
        std::vector<SectionHeader> headers;
        for (std::uint64_t i = 0; i < count; ++i)
            headers.push_back(Header(table, i * shentsize_));
        return headers;
    }

    std::uint32_t NameTableIndex() const { return shstrndx_; }

  private:
    std::uint64_t Get(const std::string& bytes, std::uint64_t at, int width) const {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[at + (little_ ? width - 1 - i : i)]);
            value = value << 8 | byte;
        }
        return value;
    }

    SectionHeader Header(const std::string& bytes, std::uint64_t at) const {
        SectionHeader h;
        h.name = static_cast<std::uint32_t>(Get(bytes, at, 4));
        h.type = static_cast<std::uint32_t>(Get(bytes, at + 4, 4));
        h.offset = is64_ ? Get(bytes, at + 24, 8) : Get(bytes, at + 16, 4);
        h.size = is64_ ? Get(bytes, at + 32, 8) : Get(bytes, at + 20, 4);
        h.link =
            static_cast<std::uint32_t>(is64_ ? Get(bytes, at + 40, 4) : Get(bytes, at + 24, 4));
        return h;
    }

    int fd_;
    std::uint64_t size_;
    bool is64_ = true;
    bool little_ = true;
    std::uint64_t shoff_ = 0;
    std::uint64_t shentsize_ = 0;
    std::uint64_t shnum_ = 0;
    std::uint32_t shstrndx_ = 0;
};

// The NUL-ended name at offset in the section name table.
std::string_view NameAt(const std::string& names, std::uint32_t offset) {
    if (offset >= names.size())
        throw ReadFailure{ENOEXEC};
    const std::string_view rest = std::string_view(names).substr(offset);
    return rest.substr(0, rest.find('\0'));
}

std::string FindSection(ElfFile& elf, std::string_view name) {
    elf.ReadHeader();
    const std::vector<SectionHeader> headers = elf.SectionHeaders();
    if (headers.empty())
        throw ReadFailure{ENODATA};
    if (elf.NameTableIndex() >= headers.size())
        throw ReadFailure{ENOEXEC};
    const SectionHeader& table = headers[elf.NameTableIndex()];
    if (table.size > kMaxNameTableSize)
        throw ReadFailure{ENOEXEC};
    const std::string names = elf.Read(table.offset, table.size);
    for (const SectionHeader& h : headers) {
        if (NameAt(names, h.name) != name)
            continue;
        if (h.type == kSectionNoBits)
            throw ReadFailure{ENODATA};
        if (h.size > kMaxSectionSize)
            throw ReadFailure{EFBIG};
        return elf.Read(h.offset, h.size);
    }
    throw ReadFailure{ENODATA};
}

}  // namespace

ElfSectionResult ReadElfSection(const std::string& path, std::string_view name) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        return {errno, {}};
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return {errno, {}};
    if (S_ISDIR(st.st_mode))
        return {EISDIR, {}};
    if (!S_ISREG(st.st_mode))
        return {ENOEXEC, {}};
    try {
        ElfFile elf(fd.Get(), static_cast<std::uint64_t>(st.st_size));
        return {0, FindSection(elf, name)};
    } catch (const ReadFailure& failure) {
        return {failure.error, {}};
    }
}

}  // namespace qv
