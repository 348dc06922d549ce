// The book's own cover page follows a new cover picture: the page that the guide, the EPUB 3
// landmarks or the first place of the spine names is pointed at the new picture, so that a
// reading system shows on that page what it shows in its library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/image/ImageSize.h"

namespace qv {

class XmlDocument;

// A cover picture giving way to another. Paths are full paths inside the work folder.
struct CoverSwap {
    std::string OldImage;              // the picture that was the cover
    std::string NewImage;              // the picture that now is
    std::optional<ImageSize> NewSize;  // the new picture's pixel size, when its header tells it
};

// A page that may show the cover, and how sure the book is about it.
struct CoverPageCandidate {
    std::string Path;        // full path, a regular file inside the work folder
    bool OnlyIfSolePicture;  // the first page of the spine counts only when the old cover is
                             // its one and only picture
    bool operator==(const CoverPageCandidate&) const = default;
};

// The pages of the book (package document at opfPath, inside workDir) that may show its cover,
// each once, in this order: the guide's reference of type "cover", the "cover" landmark of the
// EPUB 3 navigation document, the first page of the spine. Hrefs lose their fragment and are
// percent-decoded; a page outside workDir, missing, or not a regular file is left out. A
// navigation document that cannot be read adds nothing.
std::vector<CoverPageCandidate> FindCoverPages(const std::string& workDir,
                                               const std::string& opfPath);

// Rewrites a page read from pagePath: each img "src" and SVG image "xlink:href" or "href" that
// names swap.OldImage comes to name swap.NewImage, relative to the page, unless it names that
// file already; for each such SVG image, the image's and its svg element's width and height that
// are plain numbers, and the svg's viewBox, take swap.NewSize. Pictures naming other files are
// left alone. With soleOnly, nothing changes unless that picture is the page's only one.
// Returns whether anything changed.
bool RewriteCoverPage(XmlDocument& page, const std::string& pagePath, const CoverSwap& swap,
                      bool soleOnly);

// Points the book's cover pages (FindCoverPages) at swap.NewImage and saves those that changed,
// with their line ends as read; returns their paths. A page that is not well-formed XML is left
// as it is. A book without a cover page gets none.
std::vector<std::string> UpdateCoverPages(const std::string& workDir, const std::string& opfPath,
                                          const CoverSwap& swap);

}  // namespace qv
