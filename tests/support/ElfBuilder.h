// Small ELF files made by the tests: a file header, the given sections and a section header
// table, in either class and byte order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

struct ElfLayout {
    bool is64 = true;
    bool littleEndian = true;
    std::vector<std::pair<std::string, std::string>> sections;  // name, bytes
};

class ElfBuilder {
  public:
    // The bytes of an ELF executable holding the layout's sections (and ".shstrtab" last).
    static std::string Build(const ElfLayout& layout) { return ElfBuilder(layout).Make(); }

    // The file offset of the field e_shoff in the file header.
    static std::size_t SectionTableOffsetField(bool is64) { return is64 ? 0x28 : 0x20; }

  private:
    explicit ElfBuilder(const ElfLayout& layout) : layout_(layout) {}

    void Put(std::string& out, std::size_t at, std::uint64_t value, int width) const {
        if (out.size() < at + width)
            out.resize(at + width, '\0');
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (layout_.littleEndian ? i : width - 1 - i);
            out[at + i] = static_cast<char>((value >> shift) & 0xFF);
        }
    }

    std::string Make() {
        const bool w = layout_.is64;
        std::string out(w ? 64 : 52, '\0');
        // Section data, then the name table.
        std::string names(1, '\0');
        struct Placed {
            std::uint32_t name;
            std::uint32_t type;
            std::uint64_t offset;
            std::uint64_t size;
        };
        std::vector<Placed> placed;
        for (const auto& [name, bytes] : layout_.sections) {
            placed.push_back(
                {static_cast<std::uint32_t>(names.size()), 1, out.size(), bytes.size()});
            names += name + '\0';
            out += bytes;
        }
        placed.push_back({static_cast<std::uint32_t>(names.size()), 3, 0, 0});
        names += std::string(".shstrtab") + '\0';
        placed.back().offset = out.size();
        placed.back().size = names.size();
        out += names;
        out.resize((out.size() + 7) / 8 * 8, '\0');
        const std::size_t shoff = out.size();
        const std::size_t entsize = w ? 64 : 40;
        out.resize(shoff + entsize, '\0');  // section 0: the null section
        for (const Placed& p : placed) {
            const std::size_t at = out.size();
            out.resize(at + entsize, '\0');
            Put(out, at, p.name, 4);
            Put(out, at + 4, p.type, 4);
            Put(out, at + (w ? 24 : 16), p.offset, w ? 8 : 4);
            Put(out, at + (w ? 32 : 20), p.size, w ? 8 : 4);
        }
        out[0] = 0x7F;
        out[1] = 'E';
        out[2] = 'L';
        out[3] = 'F';
        out[4] = w ? 2 : 1;
        out[5] = layout_.littleEndian ? 1 : 2;
        out[6] = 1;
        Put(out, 16, 2, 2);                                      // e_type: executable
        Put(out, 18, w ? 62 : 3, 2);                             // e_machine
        Put(out, 20, 1, 4);                                      // e_version
        Put(out, SectionTableOffsetField(w), shoff, w ? 8 : 4);  // e_shoff
        Put(out, w ? 0x34 : 0x28, w ? 64 : 52, 2);               // e_ehsize
        Put(out, w ? 0x3A : 0x2E, entsize, 2);                   // e_shentsize
        Put(out, w ? 0x3C : 0x30, placed.size() + 1, 2);         // e_shnum
        Put(out, w ? 0x3E : 0x32, placed.size(), 2);             // e_shstrndx
        return out;
    }

    const ElfLayout& layout_;
};

}  // namespace qv::test
