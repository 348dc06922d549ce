// Unpacks any bytes as a book, packs the folder again twice (copying the unchanged entries'
// compressed bytes from the archive, and compressing everything anew) and unpacks both results.
// Each must give back exactly the files of the first unpacking, with a stored "mimetype" entry
// first when the folder has one. Refusing the first archive with qv::Error is fine; refusing
// what was just packed is not. A third packing starts from an unpacking that left some files in
// the archive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "book/EpubArchive.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace fs = std::filesystem;

namespace {

// Every regular file below folder by its relative path, with its bytes; folders as "name/".
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(e.path(), folder).string();
        if (e.symlink_status().type() == fs::file_type::directory)
            tree[relative + "/"] = "";
        else
            tree[relative] = qv::ReadWholeFile(e.path().string());
    }
    return tree;
}

// The first local header of an archive names "mimetype", stored.
bool MimetypeFirstAndStored(const std::string& archive) {
    const std::string bytes = qv::ReadWholeFile(archive);
    return bytes.size() >= 38 && bytes.compare(0, 4, "PK\x03\x04") == 0 && bytes[8] == 0 &&
           bytes[9] == 0 && bytes.compare(30, 8, "mimetype") == 0;
}

void PackAndCompare(const std::string& work, const std::map<std::string, std::string>& before,
                    const qv::UnpackRecord* record, const std::string& name) {
    const std::string packed = qv::fuzz::Scratch() + name + ".epub";
    const std::string again = qv::fuzz::Scratch() + name;
    qv::ZipFolder(packed, work + "/", {}, record, 1);
    qv::UnzipToFolder(packed, again + "/", {}, qv::kDefaultMaxUnpackedSize, 1);
    std::map<std::string, std::string> after = Tree(again);
    // Packing writes the one thing a reading system demands of it, whatever the folder held.
    if (before.contains("mimetype")) {
        QV_FUZZ_CHECK(MimetypeFirstAndStored(packed));
        QV_FUZZ_CHECK(after["mimetype"] == "application/epub+zip");
        after["mimetype"] = before.at("mimetype");
    }
    if (after != before) {
        // Names what differs, for whoever looks at the kept input.
        for (const auto& [path, bytes] : before)
            if (!after.contains(path) || after.at(path) != bytes)
                std::fprintf(stderr, "%s: unpacked \"%s\" (%zu bytes) differs or is missing\n",
                             name.c_str(), path.c_str(), bytes.size());
        for (const auto& [path, bytes] : after)
            if (!before.contains(path))
                std::fprintf(stderr, "%s: \"%s\" is new\n", name.c_str(), path.c_str());
    }
    QV_FUZZ_CHECK(after == before);
    fs::remove_all(again);
    fs::remove(packed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qv::fuzz::Scratch;
    const std::string archive = Scratch() + "book.epub";
    const std::string work = Scratch() + "work";
    qv::fuzz::WriteBytes(archive, std::string_view(reinterpret_cast<const char*>(data), size));

    qv::UnpackResult unpacked;
    try {
        unpacked = qv::UnzipToFolder(archive, work + "/", {}, qv::kDefaultMaxUnpackedSize, 1);
    } catch (const qv::Error&) {
        fs::remove_all(work);
        return 0;
    }
    std::map<std::string, std::string> before = Tree(work);
    // Names of the program's own temporary files are never packed.
    std::erase_if(before, [](const auto& file) {
        for (const fs::path& part : fs::path(file.first))
            if (qv::IsAtomicTempName(part.string()))
                return true;
        return false;
    });
    PackAndCompare(work, before, &unpacked.record, "copied");
    PackAndCompare(work, before, nullptr, "compressed");
    fs::remove_all(work);

    // Unpacked again leaving some files in the archive (those of names of odd length), which are
    // then located only as packing copies them: the archive read whole above cannot fail here,
    // and packing gives back the same files.
    const std::string lazyWork = Scratch() + "lazy";
    qv::UnpackResult lazy =
        qv::UnzipToFolder(archive, lazyWork + "/", {}, qv::kDefaultMaxUnpackedSize, 1,
                          [](const std::string& target) { return target.size() % 2 == 1; });
    PackAndCompare(lazyWork, before, &lazy.record, "left");
    fs::remove_all(lazyWork);
    return 0;
}
