#pragma once

#include <QString>

// Release notes come from an update feed that is not signed. Their HTML is shown only as a
// small safe subset: paragraphs, line breaks, emphasis, headings, lists, code and https links,
// without attributes (a link keeps its address), at most a few levels deep. Tables, images,
// style sheets, forms and anything else go: laying out nested tables takes the text view
// minutes, and anything that names a file or an address would be loaded.
class ReleaseNotesHtml
{
public:
    static constexpr int kMaxDepth = 16;

    static QString safe(QStringView html);
};
