// Unpacks any bytes as a book into a fresh folder. Whatever the archive holds, nothing may appear
// outside that folder, everything inside it is a plain file or a folder (never a link or a
// special file), and no temporary part file of the unpacker stays behind. Refusing the archive
// with qv::Error is fine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "book/EpubArchive.h"
#include "platform/Errors.h"
#include "platform/fs/FileIo.h"

namespace fs = std::filesystem;

namespace {

// Names directly in folder.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Everything below dest is a real folder or a regular file. No temporary file of the unpacker is
// left either, unless the archive itself names an entry like one.
void CheckUnpackedTree(const std::string& dest, bool tempNamesInArchive) {
    QV_FUZZ_CHECK(fs::symlink_status(dest).type() == fs::file_type::directory);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dest)) {
        const fs::file_type type = e.symlink_status().type();
        QV_FUZZ_CHECK(type == fs::file_type::directory || type == fs::file_type::regular);
        QV_FUZZ_CHECK(tempNamesInArchive || !qv::IsAtomicTempName(e.path().filename().string()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qv::fuzz::Scratch;
    const std::string archive = Scratch() + "book.epub";
    const std::string work = Scratch() + "work";
    const std::string dest = work + "/book";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qv::fuzz::WriteBytes(archive, bytes);
    fs::create_directory(work);

    try {
        qv::UnzipToFolder(archive, dest);
    } catch (const qv::Error&) {
        // A broken or hostile archive is refused; what was written must still stay inside.
    }

    // Beside the destination nothing is new: neither in its parent nor in the scratch folder.
    QV_FUZZ_CHECK((NamesIn(Scratch()) == std::set<std::string>{"book.epub", "work"}));
    const std::set<std::string> inWork = NamesIn(work);
    QV_FUZZ_CHECK(inWork.empty() || inWork == std::set<std::string>{"book"});
    if (!inWork.empty())
        CheckUnpackedTree(dest, bytes.find(".qv-tmp-") != std::string_view::npos);
    fs::remove_all(work);
    return 0;
}
