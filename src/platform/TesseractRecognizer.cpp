#include "platform/TesseractRecognizer.h"

#include "platform/InkRow.h"

#include <QMutexLocker>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>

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

// An engine for the layout pass alone: no language data, so it costs next to nothing to hold and
// leaves every reading engine free to read the rows guessed while it looks for the real ones.
std::unique_ptr<tesseract::TessBaseAPI> loadLayoutEngine()
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->InitForAnalysePage();
    api->SetVariable("debug_file", "/dev/null");
    // The layout pass wants the rows alone; telling fixed pitch from proportional text is for
    // the words, which the line reads find again. Without it the rows are found in a tenth less
    // time and read as well as before.
    api->SetVariable("textord_disable_pitch_test", "1");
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

// Any two boxes that belong together, as the caller's test says from the rows they share and
// the gap between them, become one, until no two do.
template <typename Together>
void joinPairs(QList<QRect> &boxes, Together together)
{
    for (bool joined = true; joined;) {
        joined = false;
        for (qsizetype i = 0; i < boxes.size() && !joined; ++i) {
            for (qsizetype j = i + 1; j < boxes.size() && !joined; ++j) {
                const QRect &a = boxes.at(i);
                const QRect &b = boxes.at(j);
                const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
                const int gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right());
                if (together(a, b, shared, gap)) {
                    boxes[i] = a | b;
                    boxes.removeAt(j);
                    joined = true;
                }
            }
        }
    }
}

// The layout pass splits a row at odd marks (a quoted ":help", a lone dash) into boxes side by
// side, and pieces read on their own come back as garbage ('> "the'). Boxes that share a row and
// touch, or nearly, are one line; a column's gutter is far wider than a line is high.
QList<QRect> joinedRows(QList<QRect> boxes)
{
    joinPairs(boxes, [](const QRect &a, const QRect &b, int shared, int gap) {
        const int taller = std::max(a.height(), b.height());
        // Of about one height and one row: not a box round a whole panel.
        const bool oneRow =
            taller <= 2 * std::min(a.height(), b.height()) && (a | b).height() * 2 <= 3 * taller;
        return oneRow && shared > std::min(a.height(), b.height()) / 2 && gap < 0.8 * taller;
    });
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

// How many of the band's pixels have each grey level.
std::array<int, 256> levelsOf(const QImage &grey, const QRect &band)
{
    std::array<int, 256> histogram{};
    for (int y = band.top(); y <= band.bottom(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = band.left(); x <= band.right(); ++x)
            ++histogram[row[x]];
    }
    return histogram;
}

// The level most of the band's pixels have: the background.
int backgroundOf(const QImage &grey, const QRect &band)
{
    const std::array<int, 256> histogram = levelsOf(grey, band);
    const qint64 half = qint64(band.width()) * band.height() / 2;
    int background = 0;
    for (qint64 seen = histogram[0]; seen <= half && background < 255;)
        seen += histogram[++background];
    return background;
}

// The level the most pixels of the band have: a flat background even where small letters cover
// over half of a row's tight box, their smoothed edges spread over many levels.
int commonestLevel(const std::array<int, 256> &levels)
{
    return int(std::max_element(levels.cbegin(), levels.cend()) - levels.cbegin());
}

int commonestLevel(const QImage &grey, const QRect &band)
{
    return commonestLevel(levelsOf(grey, band));
}

// How far the ink of the line in `pixels` stands from its background: the distance from the
// commonest level that the farthest fiftieth of its pixels reach, so that a few stray pixels
// count for nothing and the cores of the letters' strokes for all. Bold dark letters stand
// out about twice as far as grey ones; the lines of one paragraph within a sixth. Boxes too
// low for whole letters (a mark boxed apart) are not measured.
int contrastOf(const QImage &grey, const QRect &pixels)
{
    const QRect band = pixels & grey.rect();
    if (band.height() < 8 || band.width() < 8)
        return 0;
    const std::array<int, 256> levels = levelsOf(grey, band);
    const int background = commonestLevel(levels);
    std::array<qint64, 256> byDistance{};
    for (int level = 0; level < 256; ++level)
        byDistance[std::abs(level - background)] += levels[level];
    qint64 beyond = qint64(band.width()) * band.height() / 50;
    int distance = 255;
    for (; distance > 0 && beyond > byDistance[distance]; --distance)
        beyond -= byDistance[distance];
    return distance;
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

// One read symbol and its box in the image's pixels.
struct ReadSymbol
{
    QString text;
    QRect box;
};

// An underscore is a thin stroke at the foot of its cell, and the recogniser often reads it as
// the space it looks like ("copia normale" for "copia_normale"), drops it between two words
// whose boxes then touch ("LOG UNKFAIL"), or keeps it on one word and leaves a gap narrower
// than a space ("apt _preferences"). Between two words, a run of columns whose only ink is a
// thin stroke at the band's foot, with no blank column (a space) in the gap and the words
// beside it not underlined by that stroke (a link's underline runs under its letters too), is
// an underscore; a gap next to an underscore the engine did read, clearly narrower than the
// line's spaces, is no space.
void joinUnderscores(const QImage &grey, const QRect &pixels, QStringList &words,
                     QList<QRectF> &boxes, QList<QList<ReadSymbol>> &symbols)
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
        // The word's symbols follow it, the underscore's in the gap.
        if (symbols.size() == words.size() + 1) {
            if (!beside)
                symbols[i - 1].append(ReadSymbol{
                    QStringLiteral("_"), QRect(QPoint(from, pixels.bottom()),
                                               QPoint(std::max(from, to), pixels.bottom()))});
            symbols[i - 1] += symbols.at(i);
            symbols.removeAt(i);
        }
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

// The layout pass may take a coloured frame round light text (a chat's bubble) for an image and
// box it whole beside the rows it found in it; read as one line it gives marks ("x x ; ~"). A box
// that holds two rows or more is a frame, not a row: it goes, and is returned.
QList<QRect> takeFrames(QList<QRect> &rows)
{
    QList<QRect> frames;
    QList<QRect> kept;
    for (const QRect &row : std::as_const(rows)) {
        const auto inside = std::count_if(rows.cbegin(), rows.cend(), [&](const QRect &other) {
            return other != row && row.contains(other);
        });
        (inside < 2 ? kept : frames).append(row);
    }
    rows = kept;
    return frames;
}

// The rows the layout pass found in a frame it took for an image often miss the words that
// border on it, or come in pieces ("change the" for "EBCDIC. This does not change the"): a row
// in a frame goes on along its ink, across gaps no wider than its height, within the frame and
// half a row clear of its edge (the frame's own edge is ink against its colour), and the pieces
// of a row that then meet are one.
void widenInFrames(const QImage &grey, QList<QRect> &rows, const QList<QRect> &frames)
{
    if (frames.isEmpty())
        return;
    for (QRect &box : rows) {
        const QRect row = box & grey.rect();
        const auto frame = std::find_if(frames.cbegin(), frames.cend(),
                                        [&](const QRect &f) { return f.contains(row); });
        const int h = row.height();
        if (frame == frames.cend() || h < 6)
            continue;
        const QRect inner = frame->adjusted(h / 2, 0, -h / 2, 0) & grey.rect();
        const int background = backgroundOf(grey, row);
        const auto reach = [&](int from, int step) {
            int last = from;
            for (int x = from + step;
                 x >= inner.left() && x <= inner.right() && std::abs(x - last) <= h; x += step) {
                if (inkInColumn(grey, x, row.top(), row.bottom(), background, 60))
                    last = x;
            }
            return last;
        };
        box.setLeft(std::min(box.left(), reach(row.left(), -1)));
        box.setRight(std::max(box.right(), reach(row.right(), 1)));
    }
    rows = joinedRows(rows);
}

// The layout pass leaves out short rows that stand alone (the links of a narrow side panel in
// small print). Where it boxed nothing at the point and nothing across the row of ink there,
// that row is taken if its ink looks like letters; what it reads must be words (readsAsWords).
// The ink is told from the level most pixels around the point have: text of any colour on a
// plain background of any colour; the image is made grey only where it is needed.
QRect unboxedRowAt(const QImage &image, QPoint at, const QList<QRect> &rows)
{
    if (!image.rect().contains(at) ||
        std::any_of(rows.cbegin(), rows.cend(), [&](const QRect &row) { return row.contains(at); }))
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int background =
        commonestLevel(grey, QRect(at - QPoint(80, 30), QSize(161, 61)) & grey.rect());
    QImage binary(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *in = grey.constScanLine(y);
        uchar *out = binary.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            out[x] = std::abs(in[x] - background) > 60 ? 0 : 255;
    }
    const QRect row = InkRow::at(binary, at);
    if (row.isEmpty() || !InkRow::textLike(binary, row) ||
        std::any_of(rows.cbegin(), rows.cend(),
                    [&](const QRect &other) { return other.intersects(row); }))
        return {};
    return row;
}

// Words, not the marks the recogniser makes of an icon or a picture: a word of two letters or
// more, and letters for most of what was read.
bool readsAsWords(const QString &text)
{
    qsizetype letters = 0;
    qsizetype others = 0;
    bool word = false;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto inPart =
            std::count_if(part.cbegin(), part.cend(), [](QChar c) { return c.isLetter(); });
        letters += inPart;
        others += part.size() - inPart;
        word = word || inPart >= 2;
    }
    return word && letters * 10 >= (letters + others) * 7;
}

// The layout pass may take a column of short rows (the numbers of a table) for one tall box,
// which a line's reading returns blank. A box more than twice as tall as the page's usual row
// whose ink lies in bands parted by blank pixel rows, each band about a row high, is that many
// rows, each as wide as its own ink.
void splitStackedRows(const QImage &grey, QList<QRect> &rows)
{
    QList<int> heights;
    for (const QRect &row : rows)
        heights.append(row.height());
    if (heights.size() < 3)
        return;
    std::sort(heights.begin(), heights.end());
    const int usual = heights.at(heights.size() / 2);
    // A column's characters may come as boxes of their own, one tall box per character: boxes
    // side by side over the same rows, a character or two apart, are one column.
    const auto tall = [&](const QRect &row) { return row.height() > 2 * usual; };
    joinPairs(rows, [&](const QRect &a, const QRect &b, int shared, int gap) {
        return tall(a) && tall(b) && 2 * shared > std::min(a.height(), b.height()) &&
               gap < 2 * usual;
    });
    QList<QRect> out;
    for (const QRect &row : rows) {
        const QRect box = row & grey.rect();
        if (!tall(box) || box.width() < 2 || usual < 6) {
            out.append(row);
            continue;
        }
        const int background = backgroundOf(grey, box);
        const auto inkAt = [&](int x, int y) {
            return std::abs(grey.constScanLine(y)[x] - background) > 60;
        };
        QList<QRect> bands;
        for (int y = box.top(), top = -1; y <= box.bottom() + 1; ++y) {
            bool ink = false;
            for (int x = box.left(); y <= box.bottom() && x <= box.right() && !ink; ++x)
                ink = inkAt(x, y);
            if (ink && top < 0)
                top = y;
            if (!ink && top >= 0) {
                bands.append(QRect(box.left(), top, box.width(), y - top));
                top = -1;
            }
        }
        const bool stacked =
            bands.size() >= 2 && std::all_of(bands.cbegin(), bands.cend(), [&](const QRect &band) {
                return band.height() * 2 <= 3 * usual && band.height() * 3 >= usual;
            });
        if (!stacked) {
            out.append(row);
            continue;
        }
        for (QRect band : bands) {
            int left = band.right();
            int right = band.left();
            for (int y = band.top(); y <= band.bottom(); ++y) {
                for (int x = band.left(); x <= band.right(); ++x) {
                    if (inkAt(x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            }
            band.setLeft(left);
            band.setRight(right);
            out.append(band);
        }
    }
    rows = out;
}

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

// Word k parted in two before its symbol j (chars letters in): the first part's box ends at
// leftEnd, the second's starts at rightStart (fractions of the line's width).
void partWord(QStringList &words, QList<QRectF> &boxes, QList<QList<ReadSymbol>> &symbols,
              qsizetype k, qsizetype j, qsizetype chars, double leftEnd, double rightStart)
{
    const QList<ReadSymbol> read = symbols.at(k);
    QRectF left = boxes.at(k);
    left.setRight(leftEnd);
    QRectF right = boxes.at(k);
    right.setLeft(rightStart);
    const QString text = words.at(k);
    words[k] = text.left(chars);
    words.insert(k + 1, text.mid(chars));
    boxes[k] = left;
    boxes.insert(k + 1, right);
    symbols.insert(k + 1, read.mid(j));
    symbols[k] = read.mid(0, j);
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
            partWord(words, boxes, symbols, k, j, chars, (bestEnd - best + 1) / w,
                     (bestEnd + 1) / w);
        }
    }
}

// Monospaced text (a terminal's) sets each character in a cell of one width, and a space is a
// whole blank cell: the gap between two words is at least a cell wide, and a blank run that
// wide is a space. The recogniser may put a space where a mark's cell is mostly blank
// ("mode, ownership" for "mode,ownership") and drop one beside a narrow letter ("1KB"). The
// cell's width (pixels) if the line is monospaced: its words' letters step by one width, its
// words' boxes are as wide as that many cells, and its spaces are about a cell or wider
// (proportional text's are half a letter).
double monospacePitch(const QStringList &words, const QList<QRectF> &boxes,
                      const QList<QList<ReadSymbol>> &symbols, double width)
{
    QList<double> spans;
    for (const QList<ReadSymbol> &word : symbols) {
        const bool single = std::all_of(word.cbegin(), word.cend(),
                                        [](const ReadSymbol &s) { return s.text.size() == 1; });
        if (!single || word.size() < 4)
            continue;
        const QRect &first = word.first().box;
        const QRect &last = word.last().box;
        spans.append((last.left() + last.right() - first.left() - first.right()) / 2.0 /
                     double(word.size() - 1));
    }
    if (spans.size() < 2)
        return 0;
    std::sort(spans.begin(), spans.end());
    const double pitch = spans.at(spans.size() / 2);
    if (pitch < 4)
        return 0;
    QList<double> gaps;
    for (qsizetype i = 1; i < boxes.size(); ++i) {
        const double gap = (boxes.at(i).left() - boxes.at(i - 1).right()) * width;
        if (!boxes.at(i - 1).isNull() && !boxes.at(i).isNull() && gap < 3 * pitch)
            gaps.append(gap);
    }
    if (gaps.size() < 3)
        return 0;
    std::sort(gaps.begin(), gaps.end());
    if (gaps.at(gaps.size() / 2) < 0.85 * pitch)
        return 0;
    qsizetype measured = 0;
    qsizetype fitting = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (boxes.at(i).isNull() || words.at(i).size() < 3)
            continue;
        const double cells = boxes.at(i).width() * width / pitch;
        ++measured;
        fitting += cells > words.at(i).size() - 0.8 && cells < words.at(i).size() + 0.3;
    }
    return measured >= 3 && fitting * 5 >= measured * 4 ? pitch : 0;
}

// In monospaced text a gap narrower than a cell parts no words, and a blank run a cell wide
// within a word's box is a space.
void spacesByCells(const QImage &grey, const QRect &pixels, QStringList &words,
                   QList<QRectF> &boxes, QList<QList<ReadSymbol>> &symbols)
{
    const QRect band = pixels & grey.rect();
    if (band.height() < 6 || words.size() != boxes.size() || words.size() != symbols.size())
        return;
    const double w = grey.width();
    const double pitch = monospacePitch(words, boxes, symbols, w);
    if (pitch <= 0)
        return;
    // Whether word `k`'s box is as wide as its characters and `extra` cells more: the
    // recogniser's boxes are sometimes far off, and then they show nothing.
    const auto fits = [&](qsizetype k, int extra) {
        const double cells = boxes.at(k).width() * w / pitch;
        const qsizetype n = words.at(k).size() + extra;
        return !boxes.at(k).isNull() && cells > n - 0.8 && cells < n + 0.3;
    };
    const int background = backgroundOf(grey, band);
    // An underscore may lie a little below the box.
    const QRect foot = pixels.adjusted(0, 0, 0, std::max(1, pixels.height() / 6)) & grey.rect();
    // The widest blank run from column `from` to `to`, and where it ends.
    const auto widestBlank = [&](int from, int to) {
        std::pair<int, int> widest{0, -1};
        from = std::clamp(from, 0, grey.width() - 1);
        to = std::clamp(to, 0, grey.width() - 1);
        for (int x = from, run = 0; x <= to; ++x) {
            run = inkInColumn(grey, x, foot.top(), foot.bottom(), background, 40) ? 0 : run + 1;
            if (run > widest.first)
                widest = {run, x};
        }
        return widest;
    };
    for (qsizetype k = words.size() - 1; k >= 0; --k) {
        const QList<ReadSymbol> read = symbols.at(k);
        QString joined;
        for (const ReadSymbol &symbol : read)
            joined += symbol.text;
        if (read.size() < 2 || !fits(k, 1) || joined.compare(words.at(k), Qt::CaseInsensitive) != 0)
            continue;
        const auto [run, end] = widestBlank(int(std::ceil(boxes.at(k).left() * w)) + 1,
                                            int(std::floor(boxes.at(k).right() * w)) - 1);
        if (run < 0.9 * pitch)
            continue;
        // The symbols whose middle lies past the run's middle make the second word.
        const double middle = end - (run - 1) / 2.0;
        qsizetype j = 0;
        qsizetype chars = 0;
        while (j < read.size() && (read.at(j).box.left() + read.at(j).box.right()) / 2.0 < middle)
            chars += read.at(j++).text.size();
        if (j == 0 || j == read.size())
            continue;
        partWord(words, boxes, symbols, k, j, chars, (end - run + 1) / w, (end + 1) / w);
    }
    for (qsizetype k = words.size() - 1; k > 0; --k) {
        const QRectF &a = boxes.at(k - 1);
        const QRectF &b = boxes.at(k);
        if (!fits(k - 1, 0) || !fits(k, 0) || b.left() < a.right() ||
            (b.left() - a.right()) * w >= 0.8 * pitch ||
            widestBlank(int(std::floor(a.right() * w)) - 1, int(std::ceil(b.left() * w)) + 1)
                    .first >= 0.8 * pitch)
            continue;
        words[k - 1] += words.at(k);
        boxes[k - 1] |= b;
        symbols[k - 1] += symbols.at(k);
        words.removeAt(k);
        boxes.removeAt(k);
        symbols.removeAt(k);
    }
}

// Monospaced fonts mark the zero with a dot or a stroke inside it, which the letter O lacks,
// and the recogniser confuses the two ("-0" for the option "-O", "fileso" for "files0"). In a
// monospaced line, a character read as O or as zero is what the middle of its ink shows: ink
// there is a zero; where the line shows such a marked zero, a zero without the mark is an O,
// capital or small as its height shows against the line's other letters (a zero between digits
// stays). Those measures also give an option of one letter its case.
void mendMonospacedLetters(const QImage &grey, const QRect &pixels, QStringList &words,
                           const QList<QRectF> &boxes, const QList<QList<ReadSymbol>> &symbols)
{
    const QRect band = pixels & grey.rect();
    if (band.height() < 6 || words.size() != boxes.size() || words.size() != symbols.size())
        return;
    const double pitch = monospacePitch(words, boxes, symbols, grey.width());
    if (pitch <= 0)
        return;
    const int background = backgroundOf(grey, band);
    const auto ink = [&](int x, int y) {
        return std::abs(grey.constScanLine(y)[x] - background) > 60;
    };
    const double w = grey.width();
    // The ink of character `at` of word `k`: its cell counted from the word's middle, since the
    // word's box is far surer than a symbol's; nothing when the word is not one cell a
    // character.
    const auto glyph = [&](qsizetype k, qsizetype at) {
        const QRectF &word = boxes.at(k);
        const qsizetype n = words.at(k).size();
        if (word.isNull() || std::abs(word.width() * w / pitch - (n - 0.25)) > 0.6)
            return QRect();
        const double middle = (word.left() + word.right()) / 2.0 * w + (at - (n - 1) / 2.0) * pitch;
        const int left = std::max(band.left(), int(std::ceil(middle - 0.45 * pitch)));
        const int right = std::min(band.right(), int(std::floor(middle + 0.45 * pitch)));
        QRect box;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = left; x <= right; ++x) {
                if (ink(x, y))
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    // Heights are measured up from the baseline, below which a descender or a comma in the
    // cell reaches: first the tops, then the baseline from the small letters' feet.
    QList<int> small;
    QList<int> tall;
    QList<int> baselines;
    for (qsizetype k = 0; k < words.size(); ++k) {
        for (qsizetype at = 0; at < words.at(k).size(); ++at) {
            const QChar c = words.at(k).at(at);
            // Letters whose case their size alone tells measure nothing.
            const bool isSmall = QStringView(u"aemnr").contains(c);
            const bool isTall = (c.isUpper() && !QStringView(u"COSUVWXZQJ").contains(c)) ||
                                c.isDigit() || QStringView(u"bdfhkl").contains(c);
            const QRect box = isSmall || isTall ? glyph(k, at) : QRect();
            if (!box.isNull())
                (isSmall ? small : tall).append(box.top());
            if (isSmall && !box.isNull())
                baselines.append(box.bottom());
        }
    }
    std::sort(baselines.begin(), baselines.end());
    const int baseline = baselines.isEmpty() ? band.bottom() : baselines.at(baselines.size() / 2);
    const auto height = [&](const QRect &box) { return baseline + 1 - box.top(); };
    for (int &top : small)
        top = baseline + 1 - top;
    for (int &top : tall)
        top = baseline + 1 - top;
    std::sort(small.begin(), small.end());
    std::sort(tall.begin(), tall.end());
    // Zeros without a dot, which are O's only where the line shows that its font marks zeros:
    // in a font whose zero is a plain ring ("-print0" in a Courier) they are zeros.
    struct Plain
    {
        qsizetype word;
        qsizetype at;
        QRect box;
    };
    QList<Plain> plain;
    bool marked = false;
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QList<ReadSymbol> &read = symbols.at(k);
        QString joined;
        for (const ReadSymbol &symbol : read)
            joined += symbol.text;
        if (joined.compare(words.at(k), Qt::CaseInsensitive) != 0)
            continue;
        qsizetype at = 0;
        for (qsizetype j = 0; j < read.size(); at += read.at(j).text.size(), ++j) {
            const QString &text = read.at(j).text;
            if (text != u"0" && text != u"O" && text != u"o")
                continue;
            const QRect box = glyph(k, at);
            if (box.width() < 4 || box.height() < 5)
                continue;
            // A dot or a stroke in the ring: ink in the middle rows with blank and then the
            // ring's ink above and below it, and ink on both sides (a side of an O, or a
            // neighbour's stroke reaching into the cell, runs on up and down without a gap).
            int peak = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x)
                    peak = std::max(peak, std::abs(grey.constScanLine(y)[x] - background));
            }
            const auto strong = [&](int x, int y) {
                return std::abs(grey.constScanLine(y)[x] - background) * 20 > peak * 9;
            };
            const auto faint = [&](int x, int y) {
                return std::abs(grey.constScanLine(y)[x] - background) * 4 < peak;
            };
            // A small dot is fainter than the ring's strokes.
            const auto dot = [&](int x, int y) {
                return std::abs(grey.constScanLine(y)[x] - background) * 10 > peak * 3;
            };
            const auto ringAlong = [&](int x, int y, int dy) {
                bool gap = false;
                for (y += dy; box.contains(x, y); y += dy) {
                    if (faint(x, y))
                        gap = true;
                    else if (gap && strong(x, y))
                        return true;
                }
                return false;
            };
            const auto inkAlong = [&](int x, int y, int dx) {
                for (x += dx; box.contains(x, y); x += dx) {
                    if (dot(x, y))
                        return true;
                }
                return false;
            };
            bool inside = false;
            for (int y = box.top() + box.height() / 3;
                 y <= box.bottom() - box.height() / 3 && !inside; ++y) {
                for (int x = box.left() + 1; x < box.right() && !inside; ++x)
                    inside = dot(x, y) && ringAlong(x, y, -1) && ringAlong(x, y, 1) &&
                             inkAlong(x, y, -1) && inkAlong(x, y, 1);
            }
            QString &word = words[k];
            if (inside) {
                word[at] = QLatin1Char('0');
                marked = true;
                continue;
            }
            const auto digit = [&](qsizetype i) {
                return i >= 0 && i < word.size() && word.at(i).isDigit();
            };
            if (word.at(at) == QLatin1Char('0') && !digit(at - 1) && !digit(at + 1))
                plain.append({k, at, box});
        }
    }
    for (const Plain &zero : std::as_const(plain)) {
        if (!marked)
            break;
        bool capital = true;
        if (!small.isEmpty() && !tall.isEmpty()) {
            const double x = small.at(small.size() / 2);
            const double cap = tall.at(tall.size() / 2);
            capital = cap < 1.2 * x || height(zero.box) > x + 0.25 * (cap - x);
        }
        words[zero.word][zero.at] = capital ? QLatin1Char('O') : QLatin1Char('o');
    }
    // An option of one letter whose capital differs in size alone ("-C" for "-c"): the case
    // its ink's height shows against the line's letters, where the line has both measures.
    if (small.isEmpty() || tall.isEmpty())
        return;
    const double x = small.at(small.size() / 2);
    const double cap = tall.at(tall.size() / 2);
    if (cap < 1.2 * x)
        return;
    for (qsizetype k = 0; k < words.size(); ++k) {
        QString &word = words[k];
        const bool option =
            (word.size() == 2 || (word.size() == 3 && word.back() == QLatin1Char(','))) &&
            word.front() == QLatin1Char('-') &&
            QStringView(u"cosuvwxzCOSUVWXZ").contains(word.at(1));
        const QRect box = option ? glyph(k, 1) : QRect();
        if (box.isNull())
            continue;
        word[1] = height(box) <= x + 0.25 * (cap - x) ? word.at(1).toLower() : word.at(1).toUpper();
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
    // Where small letters set close together cover over half of the band, its middle level is
    // itself ink against the page: the page is then the commonest level.
    const auto sideBackground = [&](const QRect &side) {
        const int middle = backgroundOf(grey, side);
        const int commonest = commonestLevel(grey, side);
        return std::abs(middle - commonest) >= 25 ? commonest : middle;
    };
    const int leftBackground = sideBackground(QRect(0, band.top(), reach, band.height()));
    const int rightBackground =
        sideBackground(QRect(grey.width() - reach, band.top(), reach, band.height()));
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

// Reads one line from its own image (see darkOnLight) with `api` in single-line mode; stops
// early, leaving the text unfinished, once `cancel` is set.
void readLine(tesseract::TessBaseAPI &api, const QImage &grey, RecognizedLine &line,
              const std::atomic<bool> *cancel = nullptr)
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
    tesseract::ETEXT_DESC monitor;
    if (cancel) {
        monitor.cancel = [](void *flag, int) {
            return static_cast<const std::atomic<bool> *>(flag)->load();
        };
        monitor.cancel_this = const_cast<std::atomic<bool> *>(cancel);
    }
    if (api.Recognize(cancel ? &monitor : nullptr) != 0)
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
    joinUnderscores(grey, pixels, words, line.wordBoxes, symbols);
    spacesByCells(grey, pixels, words, line.wordBoxes, symbols);
    mendMonospacedLetters(grey, pixels, words, line.wordBoxes, symbols);
    line.text = words.join(QLatin1Char(' '));
    if (!symbols.isEmpty())
        markCutWords(grey, pixels, line, {symbols.first(), symbols.last()});
    else
        markCutWords(grey, pixels, line);
}

// The image as the engine thresholds it for its layout pass: black ink (0) on white (255).
QImage thresholded(tesseract::TessBaseAPI &api, const QImage &rgb)
{
    setImage(api, rgb);
    Pix *pix = api.GetThresholdedImage();
    api.Clear();
    if (!pix)
        return {};
    QImage out(int(pixGetWidth(pix)), int(pixGetHeight(pix)), QImage::Format_Grayscale8);
    const l_uint32 *data = pixGetData(pix);
    const int wordsPerLine = pixGetWpl(pix);
    for (int y = 0; y < out.height(); ++y) {
        uchar *line = out.scanLine(y);
        const l_uint32 *words = data + qsizetype(y) * wordsPerLine;
        for (int x = 0; x < out.width(); ++x)
            line[x] = GET_DATA_BIT(words, x) ? 0 : 255;
    }
    pixDestroy(&pix);
    return out;
}

} // namespace

// Rows read ahead by the line engines. Guarded by `mutex` but for the cancel flags and the
// futures.
struct TesseractRecognizer::Speculation
{
    QMutex mutex;
    qint64 image = 0;
    QSize size;
    // The guessed rows' pixel boxes, in the order they are taken.
    QList<QRect> rows;
    qsizetype next = 0;
    // No row is started after this.
    bool stop = false;
    // Per reading engine, the first engine first: the pixel box of the row it reads now,
    // whether that row is no longer wanted (the engine then stops early and its text is
    // dropped), and whether it starts no row any more (a call reads with it).
    struct Engine
    {
        QRect current;
        std::atomic<bool> cancel{false};
        bool stop = false;
    };
    std::vector<std::unique_ptr<Engine>> engines;
    QList<std::pair<QRect, RecognizedLine>> read;
    // When the rows are guessed, and when each engine is free again.
    std::shared_future<void> guessed;
    std::vector<std::shared_future<void>> done;

    void wait()
    {
        for (const std::shared_future<void> &engine : done)
            engine.wait();
    }
    // A line read ahead with that box, moved into `line`.
    bool take(const QRect &key, RecognizedLine &line)
    {
        const auto found = std::find_if(read.cbegin(), read.cend(),
                                        [&](const auto &row) { return row.first == key; });
        if (found == read.cend())
            return false;
        line.text = found->second.text;
        line.wordBoxes = found->second.wordBoxes;
        return true;
    }
};

TesseractRecognizer::TesseractRecognizer(const QString &languages, int engines)
    : m_languages(languages)
    , m_engines(std::max(1, engines))
{
    // Every reading engine reads ahead on a thread of its own while the layout pass runs.
    m_helpers.setMaxThreadCount(m_engines);
    m_helpers.setExpiryTimeout(-1);
}

TesseractRecognizer::~TesseractRecognizer()
{
    QMutexLocker lock(&m_mutex);
    endSpeculation();
}

bool TesseractRecognizer::ensureLoaded(bool all)
{
    QMutexLocker lock(&m_mutex);
    if (!m_api && !m_failed) {
        m_api = loadEngine(m_languages.toUtf8());
        m_failed = !m_api;
        if (m_api)
            m_layoutEngine = loadLayoutEngine();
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

void TesseractRecognizer::setReadAheadFirst(bool first)
{
    QMutexLocker lock(&m_mutex);
    m_readAheadFirst = first;
}

int TesseractRecognizer::takenAhead()
{
    QMutexLocker lock(&m_mutex);
    return m_takenAhead;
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
    endSpeculation();
    if (m_loadingEngines.valid())
        m_loadingEngines.get();
    m_lineEngines.clear();
    m_api.reset();
    m_layoutEngine.reset();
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
    endSpeculation();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    keepRecognitionSerial();
    setImage(*m_api, rgb);
    QList<RecognizedLine> lines;
    if (m_api->Recognize(nullptr) == 0)
        collectLines(*m_api, rgb.size(), lines);
    m_api->Clear();
    return lines;
}

void TesseractRecognizer::endSpeculation()
{
    if (!m_speculation)
        return;
    {
        QMutexLocker lock(&m_speculation->mutex);
        m_speculation->stop = true;
        for (const auto &engine : m_speculation->engines)
            engine->cancel = true;
    }
    m_speculation->wait();
    m_speculation.reset();
}

void TesseractRecognizer::startSpeculation(const QImage &image, QPointF pointer, int below,
                                           int above)
{
    if (below < 0)
        return;
    if (m_engines > 1)
        adoptLineEngines();
    // The first engine reads ahead too: the layout pass has an engine of its own.
    std::vector<tesseract::TessBaseAPI *> readers{m_api.get()};
    for (const std::unique_ptr<tesseract::TessBaseAPI> &engine : m_lineEngines)
        readers.push_back(engine.get());
    auto speculation = std::make_shared<Speculation>();
    speculation->image = image.cacheKey();
    speculation->size = image.size();
    const QPoint at(int(std::floor(pointer.x() * image.width())),
                    int(std::floor((1.0 - pointer.y()) * image.height())));
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    auto guessing = std::make_shared<std::promise<void>>();
    speculation->guessed = guessing->get_future().share();
    for (std::size_t k = 0; k < readers.size(); ++k)
        speculation->engines.push_back(std::make_unique<Speculation::Engine>());
    for (std::size_t k = 0; k < readers.size(); ++k) {
        tesseract::TessBaseAPI &api = *readers.at(k);
        // A promise, not a packaged task: the task's shared state would hold the function, and
        // with it this speculation, which holds the futures: a cycle that never frees the image.
        auto free = std::make_shared<std::promise<void>>();
        speculation->done.push_back(free->get_future().share());
        m_helpers.start([=, &api] {
            keepRecognitionSerial();
            // The first engine thresholds the image as the layout pass will and guesses the
            // rows; the others wait for them.
            if (k == 0) {
                const QImage binary =
                    thresholded(api, image.convertToFormat(QImage::Format_RGB888));
                QList<QRect> rows;
                if (const QRect row = binary.isNull() ? QRect() : InkRow::at(binary, at);
                    !row.isEmpty()) {
                    rows.append(row);
                    // Nearest first, below before above.
                    QRect down = row;
                    QRect up = row;
                    for (int step = 1; step <= std::max(below, above); ++step) {
                        if (step <= below && !down.isEmpty()) {
                            down = InkRow::below(binary, down);
                            if (!down.isEmpty())
                                rows.append(down);
                        }
                        if (step <= above && !up.isEmpty()) {
                            up = InkRow::above(binary, up);
                            if (!up.isEmpty())
                                rows.append(up);
                        }
                    }
                }
                {
                    QMutexLocker lock(&speculation->mutex);
                    for (const QRect &row : rows)
                        speculation->rows.append(
                            pixelRect(normalised(row, grey.size()), grey.size()));
                }
                guessing->set_value();
            } else {
                speculation->guessed.wait();
            }
            Speculation::Engine &own = *speculation->engines.at(k);
            api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            for (;;) {
                RecognizedLine line;
                {
                    QMutexLocker lock(&speculation->mutex);
                    if (speculation->stop || own.stop ||
                        speculation->next >= speculation->rows.size())
                        break;
                    own.current = speculation->rows.at(speculation->next++);
                    line.box = normalised(own.current, grey.size());
                }
                readLine(api, grey, line, &own.cancel);
                QMutexLocker lock(&speculation->mutex);
                if (!own.cancel)
                    speculation->read.append({own.current, line});
                own.current = QRect();
            }
            api.SetPageSegMode(tesseract::PSM_AUTO);
            api.Clear();
            free->set_value();
        });
    }
    m_speculation = speculation;
}

QList<QRectF> TesseractRecognizer::findLines(const QImage &image)
{
    if (image.isNull() || !ensureLoaded())
        return {};
    QMutexLocker lock(&m_mutex);
    endSpeculation();
    m_guessedRows.clear();
    return layout(image);
}

QList<QRectF> TesseractRecognizer::findLinesReadingAt(const QImage &image, QPointF pointer,
                                                      int below, int above)
{
    if (image.isNull() || !ensureLoaded())
        return {};
    QMutexLocker lock(&m_mutex);
    endSpeculation();
    startSpeculation(image, pointer, below, above);
    if (m_speculation && m_readAheadFirst)
        m_speculation->wait();
    QList<QRectF> boxes = layout(image);
    m_guessedRows.clear();
    m_guessedImage = image.cacheKey();
    QList<QRect> rows;
    for (const QRectF &box : std::as_const(boxes))
        rows.append(pixelRect(box, image.size()));
    const QPoint at(int(std::floor(pointer.x() * image.width())),
                    int(std::floor((1.0 - pointer.y()) * image.height())));
    if (const QRect row = unboxedRowAt(image, at, rows); !row.isEmpty()) {
        boxes.append(normalised(row, image.size()));
        m_guessedRows.append(pixelRect(boxes.last(), image.size()));
    }
    return boxes;
}

QList<QRectF> TesseractRecognizer::layout(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    setImage(*m_layoutEngine, rgb);
    QList<QRect> rows;
    std::unique_ptr<tesseract::PageIterator> it(m_layoutEngine->AnalyseLayout());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            bool ok = false;
            const QRect box = pixelBox(*it, tesseract::RIL_TEXTLINE, &ok);
            if (ok)
                rows.append(box);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    m_layoutEngine->Clear();
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    const QList<QRect> frames = takeFrames(rows);
    splitStackedRows(grey, rows);
    rows = joinedRows(rows);
    widenToInk(grey, rows);
    widenInFrames(grey, rows, frames);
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
    m_takenAhead = 0;
    if (m_speculation &&
        (m_speculation->image != image.cacheKey() || m_speculation->size != image.size()))
        endSpeculation();
    // The rows read ahead whose boxes the layout pass drew alike are taken, those in progress
    // awaited. They stay for the next call on this image (a sentence asks for its lines in
    // turn), unless this one needs the engines: then no row starts any more and one in progress
    // that this call does not want is dropped.
    const std::shared_ptr<Speculation> speculation = m_speculation;
    QList<qsizetype> queue;
    QList<qsizetype> awaited;
    QList<QRect> wanted;
    std::optional<QMutexLocker<QMutex>> hold;
    if (speculation)
        hold.emplace(&speculation->mutex);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect key = pixelRect(lines.at(i).box, grey.size());
        const auto inProgress = [&](const auto &engine) { return engine->current == key; };
        if (speculation && speculation->take(key, lines[i])) {
            ++m_takenAhead;
        } else if (speculation && !key.isEmpty() &&
                   std::any_of(speculation->engines.cbegin(), speculation->engines.cend(),
                               inProgress)) {
            awaited.append(i);
            wanted.append(key);
        } else {
            queue.append(i);
        }
    }
    const qsizetype shares = std::min<qsizetype>(m_engines, queue.size());
    if (speculation) {
        if (queue.size() > 1 || !awaited.isEmpty())
            speculation->stop = true;
        // The engines this call reads with start no other row and give up one it does not
        // want; the others go on for a later call.
        for (std::size_t k = 0; k < speculation->engines.size(); ++k) {
            Speculation::Engine &engine = *speculation->engines.at(k);
            if (qsizetype(k) < shares) {
                engine.stop = true;
                if (!wanted.contains(engine.current))
                    engine.cancel = true;
            }
        }
    }
    hold.reset();
    if (shares > 1)
        adoptLineEngines();
    const qsizetype used = std::min<qsizetype>(shares, qsizetype(m_lineEngines.size()) + 1);
    // Each engine takes the next line not yet taken, so none waits while lines remain.
    std::atomic<qsizetype> next{0};
    const auto readShare = [&](tesseract::TessBaseAPI &api) {
        keepRecognitionSerial();
        api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        for (qsizetype i = next++; i < queue.size(); i = next++)
            readLine(api, grey, lines[queue.at(i)]);
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.Clear();
    };
    std::vector<std::future<void>> helpers;
    for (qsizetype k = 1; k < used; ++k) {
        // An engine that read ahead joins once its row is over.
        const std::shared_future<void> free =
            speculation && std::size_t(k) < speculation->done.size()
                ? speculation->done.at(std::size_t(k))
                : std::shared_future<void>();
        auto share = std::make_shared<std::packaged_task<void()>>(
            [&readShare, &api = *m_lineEngines.at(k - 1), free] {
                if (free.valid())
                    free.wait();
                readShare(api);
            });
        helpers.push_back(share->get_future());
        m_helpers.start([share] { (*share)(); });
    }
    if (!queue.isEmpty()) {
        if (speculation)
            speculation->done.front().wait();
        readShare(*m_api);
    }
    for (std::future<void> &helper : helpers)
        helper.wait();
    if (!awaited.isEmpty()) {
        speculation->wait();
        QMutexLocker hold(&speculation->mutex);
        for (qsizetype i : awaited) {
            if (speculation->take(pixelRect(lines.at(i).box, grey.size()), lines[i])) {
                ++m_takenAhead;
            } else {
                keepRecognitionSerial();
                m_api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
                readLine(*m_api, grey, lines[i]);
                m_api->SetPageSegMode(tesseract::PSM_AUTO);
                m_api->Clear();
            }
        }
    }
    // Over an icon or a picture the recogniser makes up marks.
    for (RecognizedLine &line : lines) {
        if (!line.text.trimmed().isEmpty())
            line.contrast = contrastOf(grey, pixelRect(line.box, grey.size()));
        if (image.cacheKey() == m_guessedImage &&
            m_guessedRows.contains(pixelRect(line.box, grey.size())) && !readsAsWords(line.text)) {
            line.text.clear();
            line.wordBoxes.clear();
        }
    }
    return lines;
}
