#include "platform/TesseractRecognizer.h"

#include <QMutexLocker>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Tesseract splits each LSTM step over a few OpenMP threads that spin while they wait: at best
// a few per cent faster than one thread, at three times the processor time, and twice as slow
// when the machine is busy; the text is the same. Looked up at run time so that it reaches
// whichever OpenMP runtime Tesseract was built with (or none); set on every call since the
// setting may belong to the calling thread.
void keepRecognitionSerial()
{
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}

// Pixel box (top-left origin) to the normalised bottom-left-origin box.
QRectF normalised(const QRect &box, QSize size)
{
    const double w = size.width();
    const double h = size.height();
    return QRectF(QPointF(box.left() / w, 1.0 - (box.bottom() + 1) / h),
                  QPointF((box.right() + 1) / w, 1.0 - box.top() / h));
}

QRect pixelBox(const tesseract::PageIterator &it, tesseract::PageIteratorLevel level, bool *ok)
{
    int l = 0, t = 0, r = 0, b = 0;
    *ok = it.BoundingBox(level, &l, &t, &r, &b);
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

QString takeText(char *utf8)
{
    const QString text = QString::fromUtf8(utf8);
    delete[] utf8;
    return text;
}

std::unique_ptr<tesseract::TessBaseAPI> loadEngine(const QByteArray &languages)
{
    // The libraries' own chatter ("Detected 10 diacritics", Leptonica's "Error in
    // boxClipToRectangle" for a box that lies outside a line's image) is no news for the user
    // of a program started from a terminal; failures reach us through the return values.
    static const bool leptonicaQuiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)leptonicaQuiet;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    // A null data path lets TESSDATA_PREFIX and the packaged default decide.
    if (api->Init(nullptr, languages.constData(), tesseract::OEM_LSTM_ONLY) != 0 &&
        api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    // Screen text is dark on light or light on dark per line; re-reading every doubtful line
    // inverted costs more than it finds.
    api->SetVariable("tessedit_do_invert", "0");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
}

void setImage(tesseract::TessBaseAPI &api, const QImage &rgb)
{
    api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    // Screen text has no physical resolution; this only silences Tesseract's guess.
    api.SetSourceResolution(96);
}

// The words of the line at the iterator and their boxes; leaves the iterator on its last word.
// The engine's boxes are shrunk by `zoom` and moved by `offset` into the image of `size`.
void collectWords(tesseract::ResultIterator &it, QSize size, QStringList &words,
                  QList<QRectF> &boxes, QPoint offset = {}, double zoom = 1.0)
{
    do {
        const QString word = takeText(it.GetUTF8Text(tesseract::RIL_WORD)).trimmed();
        if (!word.isEmpty()) {
            // The choice splits lines at spaces, so a word never holds one.
            const QStringList parts = word.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = false;
            const QRect read = pixelBox(it, tesseract::RIL_WORD, &ok);
            const QRect box = QRect(QPoint(int(std::floor(read.left() / zoom)),
                                           int(std::floor(read.top() / zoom))),
                                    QPoint(int(std::ceil((read.right() + 1) / zoom)) - 1,
                                           int(std::ceil((read.bottom() + 1) / zoom)) - 1))
                                  .translated(offset);
            for (const QString &part : parts) {
                words.append(part);
                boxes.append(ok && parts.size() == 1 ? normalised(box, size) : QRectF());
            }
        }
        if (it.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD))
            return;
    } while (it.Next(tesseract::RIL_WORD));
}

// The lines the engine recognised, words joined with single spaces.
void collectLines(tesseract::TessBaseAPI &api, QSize size, QList<RecognizedLine> &lines)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return;
    do {
        bool ok = false;
        RecognizedLine line;
        line.box = normalised(pixelBox(*it, tesseract::RIL_TEXTLINE, &ok), size);
        if (!ok)
            continue;
        QStringList words;
        collectWords(*it, size, words, line.wordBoxes);
        line.text = words.join(QLatin1Char(' '));
        if (!words.isEmpty())
            lines.append(line);
    } while (it->Next(tesseract::RIL_TEXTLINE));
}

// The layout pass splits a row at odd marks (a quoted ":help", a lone dash) into boxes side by
// side, and pieces read on their own come back as garbage ('> "the'). Boxes that share a row and
// touch, or nearly, are one line; a column's gutter is far wider than a line is high.
QList<QRect> joinedRows(QList<QRect> boxes)
{
    for (bool joined = true; joined;) {
        joined = false;
        for (qsizetype i = 0; i < boxes.size() && !joined; ++i) {
            for (qsizetype j = i + 1; j < boxes.size() && !joined; ++j) {
                const QRect &a = boxes.at(i);
                const QRect &b = boxes.at(j);
                const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
                const int gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right());
                const int taller = std::max(a.height(), b.height());
                // Of about one height and one row: not a box round a whole panel.
                const bool oneRow = taller <= 2 * std::min(a.height(), b.height()) &&
                                    (a | b).height() * 2 <= 3 * taller;
                if (oneRow && shared > std::min(a.height(), b.height()) / 2 && gap < 0.8 * taller) {
                    boxes[i] = a | b;
                    boxes.removeAt(j);
                    joined = true;
                }
            }
        }
    }
    return boxes;
}

// The normalised box back in pixels.
QRect pixelRect(const QRectF &box, QSize size)
{
    const double w = size.width();
    const double h = size.height();
    return QRect(QPoint(qRound(box.left() * w), qRound((1.0 - box.bottom()) * h)),
                 QPoint(qRound(box.right() * w) - 1, qRound((1.0 - box.top()) * h) - 1));
}

// The line's pixel box grown by a margin that stays clear of the lines above and below at
// ordinary spacing and keeps the ink's antialiased edges.
QRect readingRect(const QRect &pixels, QSize size)
{
    const int margin = std::max(2, pixels.height() / 4);
    return pixels.adjusted(-2 * margin, -margin, 2 * margin, margin) & QRect(QPoint(), size);
}

// The line's pixels as dark text on a light background, framed by `pad` pixels of its own
// background. The engine's models read dark on light far better (accents of light text are lost
// otherwise), and ink cut by the image's edge must not touch the edge of what it reads: a line
// reaching both sides of the image comes back as a single letter.
QImage darkOnLight(const QImage &grey, const QRect &rect, const QRect &line, int pad)
{
    QImage own = grey.copy(rect);
    // Most of a line's pixels are background: the median is its level; the ink is what lies
    // well away from it, lighter or darker.
    int histogram[256] = {};
    for (int y = 0; y < own.height(); ++y) {
        const uchar *row = own.constScanLine(y);
        for (int x = 0; x < own.width(); ++x)
            ++histogram[row[x]];
    }
    const qint64 half = qint64(own.width()) * own.height() / 2;
    int background = 0;
    for (qint64 seen = histogram[0]; seen <= half && background < 255;)
        seen += histogram[++background];
    qint64 lighter = 0;
    qint64 darker = 0;
    for (int level = 0; level < 256; ++level) {
        if (level > background + 40)
            lighter += histogram[level] * (level - background);
        else if (level < background - 40)
            darker += histogram[level] * (background - level);
    }
    // Above and below the line's own box, within the margin, there is only the ink of the
    // neighbouring lines' descenders and accents, which would be read as accents of this one.
    for (int y = 0; y < own.height(); ++y) {
        if (y + rect.top() < line.top() - 1 || y + rect.top() > line.bottom() + 1)
            std::fill_n(own.scanLine(y), own.width(), uchar(background));
    }
    if (lighter > darker) {
        own.invertPixels();
        background = 255 - background;
    }
    QImage framed(own.width() + 2 * pad, own.height() + 2 * pad, QImage::Format_Grayscale8);
    framed.fill(QColor(background, background, background));
    for (int y = 0; y < own.height(); ++y)
        std::copy_n(own.constScanLine(y), own.width(), framed.scanLine(y + pad) + pad);
    return framed;
}

// The level most of the band's pixels have: the background.
int backgroundOf(const QImage &grey, const QRect &band)
{
    int histogram[256] = {};
    for (int y = band.top(); y <= band.bottom(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = band.left(); x <= band.right(); ++x)
            ++histogram[row[x]];
    }
    const qint64 half = qint64(band.width()) * band.height() / 2;
    int background = 0;
    for (qint64 seen = histogram[0]; seen <= half && background < 255;)
        seen += histogram[++background];
    return background;
}

// Whether column `x` holds, from row `top` to `bottom`, a pixel at least `contrast` levels away
// from the background.
bool inkInColumn(const QImage &grey, int x, int top, int bottom, int background, int contrast)
{
    for (int y = top; y <= bottom; ++y) {
        if (std::abs(grey.constScanLine(y)[x] - background) > contrast)
            return true;
    }
    return false;
}

// An underscore is a thin stroke at the foot of its cell, and the recogniser often reads it as
// the space it looks like ("copia normale" for "copia_normale"), drops it between two words
// whose boxes then touch ("LOG UNKFAIL"), or keeps it on one word and leaves a gap narrower
// than a space ("apt _preferences"). Between two words, a run of columns whose only ink is a
// thin stroke at the band's foot, with no blank column (a space) in the gap and the words
// beside it not underlined by that stroke (a link's underline runs under its letters too), is
// an underscore; a gap next to an underscore the engine did read, clearly narrower than the
// line's spaces, is no space.
void joinUnderscores(const QImage &grey, const QRect &pixels, QStringList &words,
                     QList<QRectF> &boxes)
{
    // The layout pass's box may stop above the underscores, which it takes for an underline:
    // the band reaches a little below it.
    const QRect band = pixels.adjusted(0, -1, 0, std::max(1, pixels.height() / 6)) & grey.rect();
    if (band.height() < 6 || words.size() < 2 || words.size() != boxes.size())
        return;
    const int background = backgroundOf(grey, band);
    const auto ink = [&](int x, int y) {
        return std::abs(grey.constScanLine(y)[x] - background) > 60;
    };
    const double w = grey.width();
    QList<int> gaps;
    for (qsizetype i = 1; i < boxes.size(); ++i) {
        if (!boxes.at(i - 1).isNull() && !boxes.at(i).isNull())
            gaps.append(int(std::lround((boxes.at(i).left() - boxes.at(i - 1).right()) * w)));
    }
    std::sort(gaps.begin(), gaps.end());
    const int usualGap = gaps.isEmpty() ? 0 : gaps.at(gaps.size() / 2);
    // The rows of the foot: the lowest third of the band.
    const int foot = band.bottom() - band.height() / 3;
    const int stroke = std::max(3, band.height() / 5);
    // A column's first and last rows with ink, or -1.
    const auto inkRows = [&](int x) {
        std::pair<int, int> rows{-1, -1};
        for (int y = band.top(); y <= band.bottom(); ++y) {
            if (ink(x, y)) {
                rows.first = rows.first < 0 ? y : rows.first;
                rows.second = y;
            }
        }
        return rows;
    };
    const auto footOnly = [&](int x) { return inkRows(x).first >= foot; };
    // The share of the columns from `from` to `to` with ink in rows `top` to `bottom`.
    const auto inked = [&](int from, int to, int top, int bottom) {
        int columns = 0;
        for (int x = from; x < to; ++x) {
            for (int y = top; y <= bottom; ++y) {
                if (ink(x, y)) {
                    ++columns;
                    break;
                }
            }
        }
        return to > from ? double(columns) / (to - from) : 0.0;
    };
    for (qsizetype i = boxes.size() - 1; i > 0; --i) {
        const QRectF &a = boxes.at(i - 1);
        const QRectF &b = boxes.at(i);
        if (a.isNull() || b.isNull())
            continue;
        const int from = std::clamp(int(std::ceil(a.right() * w)), 0, grey.width() - 1);
        const int to = std::clamp(int(std::floor(b.left() * w)), 0, grey.width() - 1);
        // The run of foot-only columns around the gap's middle (where the boxes meet, when
        // they touch); a letter's foot (the tip of an X's leg) may widen it, so the stroke is
        // what most of its columns hold.
        const int middle = (from + std::max(from, to)) / 2;
        int left = middle;
        int right = middle;
        if (footOnly(middle)) {
            right = middle + 1;
            while (left > 0 && footOnly(left - 1))
                --left;
            while (right < grey.width() && footOnly(right))
                ++right;
        }
        int thin = 0;
        QList<int> tops;
        QList<int> bottoms;
        for (int x = left; x < right; ++x) {
            const auto [first, last] = inkRows(x);
            thin += last - first < stroke;
            tops.append(first);
            bottoms.append(last);
        }
        bool blank = false;
        for (int x = from + 1; x < to - 1 && !blank; ++x)
            blank = inkRows(x).first < 0;
        const int run = right - left;
        bool read = !blank && run >= std::max(4, (to - from) / 2) && thin * 10 >= run * 7;
        if (read) {
            std::sort(tops.begin(), tops.end());
            std::sort(bottoms.begin(), bottoms.end());
            const int top = tops.at(run / 2);
            const int bottom = bottoms.at(run / 2);
            const int aLeft = std::clamp(int(a.left() * w), 0, grey.width());
            const int bRight = std::clamp(int(std::ceil(b.right() * w)), 0, grey.width());
            const bool underlined =
                inked(aLeft, left, top, bottom) > 0.6 && inked(right, bRight, top, bottom) > 0.6;
            read = !underlined;
        }
        const bool beside =
            words.at(i - 1).endsWith(QLatin1Char('_')) || words.at(i).startsWith(QLatin1Char('_'));
        const bool narrow = gaps.size() >= 2 && 2.5 * (to - from) < usualGap;
        if (!read && !(beside && narrow))
            continue;
        if (!beside)
            words[i - 1] += QLatin1Char('_');
        words[i - 1] += words.at(i);
        boxes[i - 1] = a | b;
        words.removeAt(i);
        boxes.removeAt(i);
    }
}

// The layout pass leaves out a short word standing a space before a row ("-V," before
// "--verbose-versions" in a column of options). A few letters' width of ink in the row's band,
// a space or so left of its box, in no other box and with nothing else close beside it, is part
// of the row, when its ink stays within the row's height (not a picture or a frame beside the
// text, nor a line of another column set at another height).
void widenToInk(const QImage &grey, QList<QRect> &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QRect row = rows.at(i) & grey.rect();
        const int h = row.height();
        if (h < 6 || row.left() < 3)
            continue;
        const int background = backgroundOf(grey, row);
        const auto inkIn = [&](int x, int top, int bottom) {
            return inkInColumn(grey, x, std::max(0, top), std::min(grey.height() - 1, bottom),
                               background, 60);
        };
        const auto inBand = [&](int x) { return inkIn(x, row.top(), row.bottom()); };
        const auto taken = [&](int x) {
            for (qsizetype j = 0; j < rows.size(); ++j) {
                const QRect &other = rows.at(j);
                if (j != i && x >= other.left() && x <= other.right() &&
                    other.bottom() >= row.top() && other.top() <= row.bottom())
                    return true;
            }
            return false;
        };
        // About a space and a half of the row's own, where it has spaces wider than the gaps
        // between its letters: a term two spaces before its text stays apart.
        QList<int> spaces;
        for (int x = row.left(), run = 0; x <= row.right(); ++x) {
            run = inBand(x) ? 0 : run + 1;
            if (run > 0 && (x == row.right() || inBand(x + 1)) && 2 * run >= h)
                spaces.append(run);
        }
        std::sort(spaces.begin(), spaces.end());
        const int widest = spaces.isEmpty()
                               ? std::max(3, h * 13 / 10)
                               : std::min(h * 13 / 10, spaces.at(spaces.size() / 2) * 3 / 2);
        // The box's own letters' faint edges may lie just outside it.
        int x = row.left() - 1;
        for (int edge = 0; edge < 2 && x >= 0 && inBand(x); ++edge)
            --x;
        int blank = 0;
        for (; x >= 0 && !taken(x) && !inBand(x) && blank <= widest; --x)
            ++blank;
        if (x < 0 || taken(x) || blank > widest || blank < 2)
            continue;
        const int right = x;
        int left = x;
        int gap = 0;
        for (; x >= 0 && !taken(x) && gap <= widest; --x) {
            if (inBand(x)) {
                left = x;
                gap = 0;
            } else {
                ++gap;
            }
        }
        if ((x >= 0 && taken(x) && gap <= widest) || right - left > 3 * h)
            continue;
        // The rows with ink over the word's columns, grown from the band up and down.
        const auto inkRow = [&](int y) {
            if (y < 0 || y >= grey.height())
                return false;
            const uchar *line = grey.constScanLine(y);
            for (int c = left; c <= right; ++c) {
                if (std::abs(line[c] - background) > 60)
                    return true;
            }
            return false;
        };
        int top = row.top();
        while (top > row.top() - h && inkRow(top - 1))
            --top;
        int bottom = row.bottom();
        while (bottom < row.bottom() + h && inkRow(bottom + 1))
            ++bottom;
        if (top < row.top() - h / 4 || bottom > row.bottom() + h / 2)
            continue;
        rows[i].setLeft(left);
    }
}

// One read symbol and its box in the image's pixels.
struct ReadSymbol
{
    QString text;
    QRect box;
};

// The symbols of the line's first and last words, boxes moved as collectWords moves them.
// The symbols of each word the engine read, boxes moved as collectWords moves them.
QList<QList<ReadSymbol>> wordSymbols(tesseract::TessBaseAPI &api, QPoint offset, double zoom)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL))
        return {};
    QList<QList<ReadSymbol>> words;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) || words.isEmpty())
            words.append(QList<ReadSymbol>());
        bool ok = false;
        const QRect read = pixelBox(*it, tesseract::RIL_SYMBOL, &ok);
        const QString text = takeText(it->GetUTF8Text(tesseract::RIL_SYMBOL)).trimmed();
        if (!ok || text.isEmpty())
            continue;
        const QRect box =
            QRect(QPoint(int(std::floor(read.left() / zoom)), int(std::floor(read.top() / zoom))),
                  QPoint(int(std::ceil((read.right() + 1) / zoom)) - 1,
                         int(std::ceil((read.bottom() + 1) / zoom)) - 1))
                .translated(offset);
        words.last().append(ReadSymbol{text, box});
    } while (it->Next(tesseract::RIL_SYMBOL));
    words.removeIf([](const QList<ReadSymbol> &word) { return word.isEmpty(); });
    return words;
}

// The recogniser sometimes drops the space beside a word of one letter or two in monospaced
// text ("cis" for "c is", "1KB", "ina"): a run of blank columns in the line's ink between two
// letters or digits of one word, nearly as wide as the line's usual space, parts two words
// when one of them has a letter or two.
void splitAtSpaces(const QImage &grey, const QRect &pixels, QStringList &words,
                   QList<QRectF> &boxes, QList<QList<ReadSymbol>> &symbols)
{
    const QRect band = pixels & grey.rect();
    if (band.height() < 6 || words.size() != boxes.size() || words.size() != symbols.size())
        return;
    const double w = grey.width();
    QList<double> gaps;
    for (qsizetype i = 1; i < boxes.size(); ++i) {
        if (!boxes.at(i - 1).isNull() && !boxes.at(i).isNull() &&
            boxes.at(i).left() > boxes.at(i - 1).right())
            gaps.append((boxes.at(i).left() - boxes.at(i - 1).right()) * w);
    }
    // A short line of three words ("While running Vima") has two gaps: the wider one measures.
    if (gaps.size() < 2)
        return;
    std::sort(gaps.begin(), gaps.end());
    const double space = 0.8 * gaps.at(gaps.size() / 2);
    if (space < 3)
        return;
    const int background = backgroundOf(grey, band);
    const auto blank = [&](int x) {
        return !inkInColumn(grey, x, band.top(), band.bottom(), background, 25);
    };
    for (qsizetype k = words.size() - 1; k >= 0; --k) {
        const QList<ReadSymbol> read = symbols.at(k);
        QString joined;
        for (const ReadSymbol &symbol : read)
            joined += symbol.text;
        if (read.size() < 2 || boxes.at(k).isNull() ||
            joined.compare(words.at(k), Qt::CaseInsensitive) != 0)
            continue;
        // From the last pair on, so that the parts' places stay right.
        qsizetype chars = joined.size();
        for (qsizetype j = read.size() - 1; j > 0; --j) {
            chars -= read.at(j).text.size();
            const int from = std::clamp(read.at(j - 1).box.center().x(), 0, grey.width() - 1);
            const int to = std::clamp(read.at(j).box.center().x(), 0, grey.width() - 1);
            int best = 0;
            int bestEnd = -1;
            for (int x = from, run = 0; x <= to; ++x) {
                run = blank(x) ? run + 1 : 0;
                if (run > best) {
                    best = run;
                    bestEnd = x;
                }
            }
            // Between two letters or digits, one side a word of a letter or two.
            const QString &before = read.at(j - 1).text;
            const QString &after = read.at(j).text;
            const qsizetype tail = words.at(k).size() - chars;
            if (best < space || !before.back().isLetterOrNumber() ||
                !after.front().isLetterOrNumber() || (chars > 2 && tail > 2))
                continue;
            const QRectF whole = boxes.at(k);
            QRectF left = whole;
            left.setRight((bestEnd - best + 1) / w);
            QRectF right = whole;
            right.setLeft((bestEnd + 1) / w);
            const QString text = words.at(k);
            words[k] = text.left(chars);
            words.insert(k + 1, text.mid(chars));
            boxes[k] = left;
            boxes.insert(k + 1, right);
            symbols.insert(k + 1, symbols.at(k).mid(j));
            symbols[k] = read.mid(0, j);
        }
    }
}

// A word cut by a side of the image: the recogniser often drops the cut sliver of letters and
// boxes only the whole ones, a few pixels in, so the box alone does not reach the side. The ink
// that does reach it runs on, letter after letter, to the end of the cut word: a word whose box
// starts (ends) within that run is marked as reaching the side.
void markCutWords(const QImage &grey, const QRect &pixels, RecognizedLine &line,
                  const std::pair<QList<ReadSymbol>, QList<ReadSymbol>> &symbols = {})
{
    const QRect band = pixels & grey.rect();
    if (band.isEmpty() || line.wordBoxes.isEmpty())
        return;
    // Each side against its own background: the row may lie half on a page and half in a
    // coloured frame (a chat's bubble), and the page beside the frame is no ink.
    // Wide enough that a bold word at the side stays a minority of the pixels measured.
    const int reach = std::min(grey.width(), std::max(4 * band.height(), grey.width() / 4));
    const int leftBackground = backgroundOf(grey, QRect(0, band.top(), reach, band.height()));
    const int rightBackground =
        backgroundOf(grey, QRect(grey.width() - reach, band.top(), reach, band.height()));
    const auto inkAt = [&](int x) {
        return inkInColumn(grey, x, band.top(), band.bottom(),
                           2 * x < grey.width() ? leftBackground : rightBackground, 25);
    };
    const double w = grey.width();
    // Narrower than a space, wider than the gap between two letters of a word: the line's own
    // spaces, the gaps between its word boxes, tell how wide a space is in its font.
    double space = band.height() * 0.3;
    QList<double> spaces;
    for (qsizetype i = 1; i < line.wordBoxes.size(); ++i) {
        const QRectF &a = line.wordBoxes.at(i - 1);
        const QRectF &b = line.wordBoxes.at(i);
        if (!a.isNull() && !b.isNull() && b.left() > a.right()) {
            space = std::min(space, (b.left() - a.right()) * w);
            spaces.append((b.left() - a.right()) * w);
        }
    }
    // The line's usual space, for a gap that surely parts two words.
    std::sort(spaces.begin(), spaces.end());
    const double wordGap = spaces.size() >= 3 ? 0.8 * spaces.at(spaces.size() / 2) : -1;
    const int gap = std::max(2, int(space * 0.6));
    // A word's box closer to a side than a space has lost the cut part of a letter there, too
    // faint or too thin to reach the side as ink.
    const double near = std::max(3.0, space);
    const auto runFrom = [&](int start, int step) {
        int last = start;
        for (int x = start; x >= 0 && x < grey.width() && std::abs(x - last) <= gap; x += step) {
            if (inkAt(x))
                last = x;
        }
        return last;
    };
    const int edge = 2;
    const int right = grey.width() - 1;
    // Clear columns at the side as wide as half the line's space or more end a whole word there;
    // a narrower clear margin may be the gap between two letters of a cut one.
    const auto clearFrom = [&](int start, int step) {
        int clear = 0;
        for (int x = start; x >= 0 && x < grey.width() && !inkAt(x); x += step)
            ++clear;
        return clear;
    };
    const double clearance = std::max(2.0, wordGap / 2);
    const int clearOnLeft = clearFrom(0, 1);
    const int clearOnRight = clearFrom(right, -1);
    const bool clearLeft = wordGap > 0 && clearOnLeft >= clearance;
    const bool clearRight = wordGap > 0 && clearOnRight >= clearance;
    // The recogniser's box may reach past its word's ink into that margin.
    if (QRectF &first = line.wordBoxes.first();
        clearLeft && !first.isNull() && clearOnLeft / w < first.right())
        first.setLeft(std::max(first.left(), clearOnLeft / w));
    if (QRectF &last = line.wordBoxes.last();
        clearRight && !last.isNull() && (right + 1 - clearOnRight) / w > last.left())
        last.setRight(std::min(last.right(), (right + 1 - clearOnRight) / w));
    const bool inkLeft = !clearLeft && (inkAt(0) || inkAt(1) || inkAt(edge));
    const bool inkRight = !clearRight && (inkAt(right) || inkAt(right - 1) || inkAt(right - edge));
    // The recogniser may box a whole word together with the cut one's last letters before it
    // ("give" boxed from the side), reading those letters or not ("tle" for "le"): the word's
    // symbols that start a word space past the cut ink are a word of their own.
    QStringList words = line.text.split(QLatin1Char(' '));
    const auto split = [&](qsizetype word, const QList<ReadSymbol> &read, int from, int step) {
        QRectF &box = line.wordBoxes[word];
        if (read.isEmpty() || box.isNull() || words.size() != line.wordBoxes.size() || wordGap < 0)
            return;
        // The symbols' boxes are rough: the ink must show the space too.
        int blank = 0;
        for (int x = from + step; x >= 0 && x < grey.width() && !inkAt(x); x += step)
            ++blank;
        if (blank < wordGap)
            return;
        // A symbol whose middle lies past the middle of that space is the whole word's.
        const double middle = from + step * (blank + 1) / 2.0;
        const auto past = [&](const ReadSymbol &symbol) {
            const double centre = (symbol.box.left() + symbol.box.right() + 1) / 2.0;
            return step > 0 ? centre > middle : centre < middle;
        };
        const auto kept = step > 0 ? std::find_if(read.cbegin(), read.cend(), past)
                                   : std::find_if(read.crbegin(), read.crend(), past).base();
        if (kept == (step > 0 ? read.cend() : read.cbegin()))
            return;
        QString cut;
        for (auto it = step > 0 ? read.cbegin() : kept; it != (step > 0 ? kept : read.cend()); ++it)
            cut += it->text;
        QString &text = words[word];
        if (step > 0 ? !text.startsWith(cut, Qt::CaseInsensitive)
                     : !text.endsWith(cut, Qt::CaseInsensitive))
            return;
        if (cut.size() >= text.size())
            return;
        text = step > 0 ? text.mid(cut.size()) : text.chopped(cut.size());
        // The word's box starts at its ink, past the space.
        if (step > 0)
            box.setLeft((from + blank + 1) / w);
        else
            box.setRight((from - blank) / w);
    };
    if (inkLeft && !line.wordBoxes.isEmpty() && line.wordBoxes.first().left() * w <= runFrom(0, 1))
        split(0, symbols.first, runFrom(0, 1), 1);
    if (inkRight && !line.wordBoxes.isEmpty() &&
        line.wordBoxes.last().right() * w > runFrom(right, -1))
        split(line.wordBoxes.size() - 1, symbols.second, runFrom(right, -1), -1);
    line.text = words.join(QLatin1Char(' '));
    const double end = std::max(inkLeft ? double(runFrom(0, 1)) + 1 : 0.0, clearLeft ? 0.0 : near);
    for (QRectF &box : line.wordBoxes) {
        if (box.isNull() || box.left() * w > end)
            break;
        box.setLeft(0.0);
    }
    const double start =
        std::min(inkRight ? double(runFrom(right, -1)) : w, clearRight ? w : w - near);
    for (auto it = line.wordBoxes.rbegin(); it != line.wordBoxes.rend(); ++it) {
        if (it->isNull() || it->right() * w < start)
            break;
        it->setRight(1.0);
    }
}

// The layout pass's box may stop short of a line's last (or first) letter ("Us" for "Use" at
// a bubble's edge): where the line's ink runs on from the box's end with no gap wider than one
// between letters, the reading rectangle goes on with it, a letter's width at most past its
// margin (a word a space away stays out, though the margin may hold a sliver of it).
QRect alongTheInk(const QImage &grey, const QRect &pixels, QRect rect)
{
    const QRect band = pixels & grey.rect();
    if (band.height() < 6 || rect.isEmpty())
        return rect;
    // Measured around the box too: a short box of bright letters has more ink than background.
    const int background = backgroundOf(
        grey, band.adjusted(-4 * band.height(), 0, 4 * band.height(), 0) & grey.rect());
    // Wider than a gap between two letters enlarged, narrower than a space.
    const int gap = std::max(3, band.height() / 5);
    const auto ink = [&](int x) {
        return inkInColumn(grey, x, band.top(), band.bottom(), background, 25);
    };
    const auto grow = [&](int from, int edge, int step) {
        int last = -1;
        for (int x = from; x != from - step * gap && x >= 0 && x < grey.width(); x -= step) {
            if (ink(x)) {
                last = x;
                break;
            }
        }
        if (last < 0)
            return edge;
        const int reach = std::abs(edge - from) + band.height();
        for (int x = last + step;
             x >= 0 && x < grey.width() && std::abs(x - last) <= gap && std::abs(x - from) <= reach;
             x += step) {
            if (ink(x))
                last = x;
        }
        const int margin = std::max(2, band.height() / 4);
        return step > 0 ? std::max(edge, std::min(grey.width() - 1, last + margin))
                        : std::min(edge, std::max(0, last - margin));
    };
    rect.setRight(grow(band.right(), rect.right(), 1));
    rect.setLeft(grow(band.left(), rect.left(), -1));
    return rect;
}

// Letters whose capital differs from them in size alone (c o s u v w x z) are read in the wrong
// case when they stand alone ("-S" for the option "-s"); the line's other letters tell their
// sizes: its x-height from a e m n r, its capitals' height from the capitals and the ascenders
// that have no such twin, and the digits. A capital twin no higher than the x-height is lower
// case; a line without either measure keeps what was read. (The other way round does not hold:
// a symbol's box in proportional text often reaches above its own ink.)
void mendLetterCase(tesseract::TessBaseAPI &api, QStringList &words)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL))
        return;
    struct Symbol
    {
        QString text;
        int height;
    };
    QList<QList<Symbol>> read;
    QList<int> small;
    QList<int> tall;
    const QStringView twins = u"cosuvwxzCOSUVWXZ";
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) || read.isEmpty())
            read.append(QList<Symbol>());
        bool ok = false;
        const QRect box = pixelBox(*it, tesseract::RIL_SYMBOL, &ok);
        const QString text = takeText(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        read.last().append(Symbol{text, ok ? box.height() : 0});
        if (!ok || text.size() != 1)
            continue;
        const QChar c = text.at(0);
        if (QStringView(u"aemnr").contains(c))
            small.append(box.height());
        else if ((c.isUpper() && !twins.contains(c) && c != QLatin1Char('J') &&
                  c != QLatin1Char('Q')) ||
                 QStringView(u"bdhkl").contains(c) || c.isDigit())
            tall.append(box.height());
    } while (it->Next(tesseract::RIL_SYMBOL));
    std::sort(small.begin(), small.end());
    std::sort(tall.begin(), tall.end());
    // Short lines of options ("-c, --catpath", "xxd -s 0x36 -c") have few letters to measure:
    // one capital, ascender or digit will do beside the x-height; without an x-height a twin in
    // lower case stands clearly below the capitals. An x-height alone decides nothing, as the
    // boxes are rough (a capital may measure only 1.15 x-heights).
    double lowerAtMost = 0;
    if (small.size() >= 2 && !tall.isEmpty()) {
        const double x = small.at(small.size() / 2);
        const double cap = tall.at(tall.size() / 2);
        if (cap < 1.2 * x)
            return;
        lowerAtMost = x + 0.25 * (cap - x);
    } else if (tall.size() >= 2) {
        lowerAtMost = 0.9 * tall.at(tall.size() / 2);
    } else {
        return;
    }
    QStringList mended;
    QStringList original;
    for (const QList<Symbol> &word : read) {
        QString text;
        QString out;
        for (const Symbol &symbol : word) {
            text += symbol.text;
            QString changed = symbol.text;
            if (symbol.text.size() == 1 && twins.contains(symbol.text.at(0)) && symbol.height > 0) {
                if (symbol.height <= lowerAtMost)
                    changed = symbol.text.toLower();
            }
            out += changed;
        }
        if (!text.trimmed().isEmpty()) {
            original.append(text.trimmed());
            mended.append(out.trimmed());
        }
    }
    if (original != words)
        return;
    words = mended;
}

// Reads one line from its own image (see darkOnLight) with `api` in single-line mode.
void readLine(tesseract::TessBaseAPI &api, const QImage &grey, RecognizedLine &line)
{
    const QRect pixels = pixelRect(line.box, grey.size());
    const QRect rect = alongTheInk(grey, pixels, readingRect(pixels, grey.size()));
    if (rect.isEmpty())
        return;
    const int pad = std::max(4, rect.height() / 3);
    // Small text is thresholded and read far better once smoothly enlarged to about 30 px:
    // on rendered screens that took exact answers from 89 % to 94 % in "fromCursor" mode.
    const double zoom = std::clamp(30.0 / pixels.height(), 1.0, 3.0);
    QImage own = darkOnLight(grey, rect, pixels, pad);
    if (zoom > 1.0)
        own = own.scaled(qRound(own.width() * zoom), qRound(own.height() * zoom),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    api.SetImage(own.constBits(), own.width(), own.height(), 1, int(own.bytesPerLine()));
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0)
        return;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD))
        return;
    QStringList words;
    do {
        collectWords(*it, grey.size(), words, line.wordBoxes, rect.topLeft() - QPoint(pad, pad),
                     zoom);
    } while (it->Next(tesseract::RIL_WORD));
    mendLetterCase(api, words);
    QList<QList<ReadSymbol>> symbols = wordSymbols(api, rect.topLeft() - QPoint(pad, pad), zoom);
    splitAtSpaces(grey, pixels, words, line.wordBoxes, symbols);
    joinUnderscores(grey, pixels, words, line.wordBoxes);
    line.text = words.join(QLatin1Char(' '));
    if (!symbols.isEmpty())
        markCutWords(grey, pixels, line, {symbols.first(), symbols.last()});
    else
        markCutWords(grey, pixels, line);
}

} // namespace

TesseractRecognizer::TesseractRecognizer(const QString &languages, int engines)
    : m_languages(languages)
    , m_engines(std::max(1, engines))
{
    m_helpers.setMaxThreadCount(std::max(1, m_engines - 1));
    m_helpers.setExpiryTimeout(-1);
}

TesseractRecognizer::~TesseractRecognizer() = default;

bool TesseractRecognizer::ensureLoaded(bool all)
{
    QMutexLocker lock(&m_mutex);
    if (!m_api && !m_failed) {
        m_api = loadEngine(m_languages.toUtf8());
        m_failed = !m_api;
    }
    if (m_api && all && m_engines > 1) {
        adoptLineEngines();
        if (m_loadingEngines.valid()) {
            m_loadingEngines.wait();
            adoptLineEngines();
        }
    }
    return m_api != nullptr;
}

int TesseractRecognizer::loadedEngines()
{
    QMutexLocker lock(&m_mutex);
    if (!m_api)
        return 0;
    return 1 + int(m_lineEngines.size());
}

void TesseractRecognizer::release()
{
    QMutexLocker lock(&m_mutex);
    if (m_loadingEngines.valid())
        m_loadingEngines.get();
    m_lineEngines.clear();
    m_api.reset();
    // The dictionaries the engines shared stay cached until no engine uses them and this asks.
    tesseract::TessBaseAPI::ClearPersistentCache();
    // The engines' heap was spread over the arenas of the threads that read with them; glibc
    // keeps freed pages of every arena resident until asked.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void TesseractRecognizer::adoptLineEngines()
{
    if (m_loadingEngines.valid()) {
        if (m_loadingEngines.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            for (std::unique_ptr<tesseract::TessBaseAPI> &engine : m_loadingEngines.get())
                m_lineEngines.push_back(std::move(engine));
        }
        return;
    }
    if (!m_lineEngines.empty())
        return;
    // A load takes longer than reading a paragraph alone: the engines that load now read the
    // lines of later calls.
    auto load = std::make_shared<std::packaged_task<Engines()>>(
        [languages = m_languages.toUtf8(), count = m_engines - 1] {
            Engines engines;
            for (int i = 0; i < count; ++i) {
                std::unique_ptr<tesseract::TessBaseAPI> engine = loadEngine(languages);
                if (!engine)
                    break;
                engines.push_back(std::move(engine));
            }
            return engines;
        });
    m_loadingEngines = load->get_future();
    m_helpers.start([load] { (*load)(); });
}

QList<RecognizedLine> TesseractRecognizer::recognize(const QImage &image)
{
    if (image.isNull() || !ensureLoaded())
        return {};
    QMutexLocker lock(&m_mutex);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    keepRecognitionSerial();
    setImage(*m_api, rgb);
    QList<RecognizedLine> lines;
    if (m_api->Recognize(nullptr) == 0)
        collectLines(*m_api, rgb.size(), lines);
    m_api->Clear();
    return lines;
}

QList<QRectF> TesseractRecognizer::findLines(const QImage &image)
{
    if (image.isNull() || !ensureLoaded())
        return {};
    QMutexLocker lock(&m_mutex);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    setImage(*m_api, rgb);
    QList<QRect> rows;
    std::unique_ptr<tesseract::PageIterator> it(m_api->AnalyseLayout());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            bool ok = false;
            const QRect box = pixelBox(*it, tesseract::RIL_TEXTLINE, &ok);
            if (ok)
                rows.append(box);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    m_api->Clear();
    rows = joinedRows(rows);
    widenToInk(rgb.convertToFormat(QImage::Format_Grayscale8), rows);
    QList<QRectF> boxes;
    for (const QRect &row : rows)
        boxes.append(normalised(row, rgb.size()));
    return boxes;
}

QList<RecognizedLine> TesseractRecognizer::recognizeLines(const QImage &image,
                                                          const QList<QRectF> &boxes)
{
    QList<RecognizedLine> lines;
    for (const QRectF &box : boxes)
        lines.append(RecognizedLine{{}, box, {}});
    if (image.isNull() || boxes.isEmpty() || !ensureLoaded())
        return lines;
    QMutexLocker lock(&m_mutex);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const qsizetype shares = std::min<qsizetype>(m_engines, (lines.size() + 1) / 2);
    if (shares > 1)
        adoptLineEngines();
    const qsizetype used = std::min<qsizetype>(shares, qsizetype(m_lineEngines.size()) + 1);
    // Each engine takes the next line not yet taken, so none waits while lines remain.
    std::atomic<qsizetype> next{0};
    const auto readShare = [&](tesseract::TessBaseAPI &api) {
        keepRecognitionSerial();
        api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        for (qsizetype i = next++; i < lines.size(); i = next++)
            readLine(api, grey, lines[i]);
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.Clear();
    };
    std::vector<std::future<void>> helpers;
    for (qsizetype k = 1; k < used; ++k) {
        auto share = std::make_shared<std::packaged_task<void()>>(
            [&readShare, &api = *m_lineEngines.at(k - 1)] { readShare(api); });
        helpers.push_back(share->get_future());
        m_helpers.start([share] { (*share)(); });
    }
    readShare(*m_api);
    for (std::future<void> &helper : helpers)
        helper.wait();
    return lines;
}
