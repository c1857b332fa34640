/*
 * Rewrites HTML in a single pass from left to right, building new output instead of editing the
 * input. Text is copied, tags on a fixed list are written again from their bare names, and other
 * tags are dropped. A stack of open elements keeps the output well nested: closing tags are
 * produced from the stack and not copied from the input. The helpers find where a tag ends and
 * read a link's address.
 */
#include "app/ReleaseNotesHtml.h"

#include <QList>
#include <QSet>

namespace {

// The names are in lower case because safe() lowers a tag's name before looking it up here.
const QSet<QString> &kept()
{
    static const QSet<QString> tags{
        u"p"_qs,  u"br"_qs, u"b"_qs,  u"strong"_qs, u"i"_qs,   u"em"_qs,         u"u"_qs,
        u"s"_qs,  u"h1"_qs, u"h2"_qs, u"h3"_qs,     u"h4"_qs,  u"h5"_qs,         u"h6"_qs,
        u"ul"_qs, u"ol"_qs, u"li"_qs, u"code"_qs,   u"pre"_qs, u"blockquote"_qs, u"div"_qs,
        u"a"_qs,  u"hr"_qs, u"tt"_qs, u"sub"_qs,    u"sup"_qs,
    };
    return tags;
}

// Elements whose content is not text to show.
bool dropsContent(const QString &tag)
{
    return tag == u"script" || tag == u"style" || tag == u"head" || tag == u"title" ||
           tag == u"template" || tag == u"object" || tag == u"svg" || tag == u"math";
}

// These have no content and no closing tag, so safe() writes them without putting them on its
// stack.
bool isVoid(const QString &tag)
{
    return tag == u"br" || tag == u"hr";
}

// The end of the tag that starts at `from` ('<'), quotes respected; -1 when it never ends.
qsizetype tagEnd(QStringView html, qsizetype from)
{
    // Holds the quote character we are inside, null when outside. A ">" between quotes is part of
    // a value and does not end the tag, and a double quote does not close a single one.
    QChar quote;
    for (qsizetype i = from + 1; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return -1;
}

// The value of the attribute `href` inside a tag's text, if any.
QString hrefOf(QStringView tag)
{
    const qsizetype at = tag.indexOf(u"href", 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    qsizetype i = at + 4;
    while (i < tag.size() && tag.at(i).isSpace())
        ++i;
    if (i >= tag.size() || tag.at(i) != u'=')
        return {};
    ++i;
    while (i < tag.size() && tag.at(i).isSpace())
        ++i;
    if (i >= tag.size())
        return {};
    const QChar quote = tag.at(i);
    // A quoted value runs to the same quote character, a bare one to the next space or ">". A
    // quote that is not closed gives an empty address.
    if (quote == u'"' || quote == u'\'') {
        const qsizetype end = tag.indexOf(quote, i + 1);
        return end < 0 ? QString() : tag.mid(i + 1, end - i - 1).toString();
    }
    qsizetype end = i;
    while (end < tag.size() && !tag.at(end).isSpace() && tag.at(end) != u'>')
        ++end;
    return tag.mid(i, end - i).toString();
}

} // namespace

QString ReleaseNotesHtml::safe(QStringView html)
{
    QString out;
    out.reserve(html.size());
    QList<QString> open; // the elements written and not yet closed, outermost first
    // Closes from the innermost element outwards until down_to elements are left open.
    const auto close = [&out, &open](qsizetype down_to) {
        while (open.size() > down_to)
            out += u"</"_qs + open.takeLast() + u'>';
    };

    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        // Text goes through as it stands, entities included; escaping it here would turn an
        // "&amp;" of the input into visible letters.
        if (c != u'<') {
            out += c;
            ++i;
            continue;
        }
        // Comments are handled before tags because they may contain ">" and quotes, which tagEnd()
        // would misread. One that does not end swallows the rest.
        if (html.mid(i).startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", i + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        const bool closing = i + 1 < html.size() && html.at(i + 1) == u'/';
        qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < html.size() && html.at(nameEnd).isLetterOrNumber() &&
               html.at(nameEnd).unicode() < 128)
            ++nameEnd;
        const bool markup =
            nameEnd > nameStart ||
            (nameStart < html.size() && (html.at(nameStart) == u'!' || html.at(nameStart) == u'?'));
        if (!markup) {
            out += u"&lt;"_qs; // a lone "<" is text
            ++i;
            continue;
        }
        const qsizetype start = i;
        const qsizetype end = tagEnd(html, i);
        if (end < 0)
            break; // a tag cut short: the rest is dropped
        const QString tag = html.mid(nameStart, nameEnd - nameStart).toString().toLower();
        const QStringView whole = html.mid(start, end - start + 1);
        // Moved past the tag before the cases below, so each of their continues makes progress.
        i = end + 1;
        if (tag.isEmpty())
            continue; // <!DOCTYPE …>, <?…?>
        // Skips to the end of the matching closing tag, or to the end of the input when there is
        // none. A self-closed element has no content to skip.
        if (!closing && dropsContent(tag) && !whole.endsWith(u"/>")) {
            const qsizetype after = html.indexOf(QString(u"</"_qs + tag), i, Qt::CaseInsensitive);
            const qsizetype stop = after < 0 ? -1 : tagEnd(html, after);
            i = stop < 0 ? html.size() : stop + 1;
            continue;
        }
        // The tag alone goes; the text between it and its closing tag is still copied, so a
        // table's cells remain as plain words.
        if (!kept().contains(tag))
            continue;
        if (closing) {
            // With b and then i open, a closing b finds index 0 and closes i, then b. The closing
            // i that may follow finds no match and is ignored.
            const qsizetype at = open.lastIndexOf(tag);
            if (at >= 0)
                close(at);
            continue;
        }
        if (isVoid(tag)) {
            out += u'<' + tag + u'>';
            continue;
        }
        // A new item or paragraph ends the one before, as in HTML.
        if ((tag == u"li" || tag == u"p") && !open.isEmpty() && open.last() == tag)
            close(open.size() - 1);
        // With 16 elements open a further one is not written, but its text still lands in the
        // innermost open element.
        if (open.size() >= kMaxDepth)
            continue;
        if (tag == u"a") {
            QString href = hrefOf(whole.mid(nameEnd - start));
            // Decoded first because toHtmlEscaped() encodes it again: "a=1&amp;b=2" becomes
            // "a=1&b=2" and is written as "a=1&amp;b=2". Without this step the "&" would be
            // escaped twice.
            href.replace(u"&amp;"_qs, u"&"_qs);
            if (href.startsWith(u"https://", Qt::CaseInsensitive))
                out += u"<a href=\""_qs + href.toHtmlEscaped() + u"\">"_qs;
            else
                out += u"<a>"_qs;
        } else {
            out += u'<' + tag + u'>';
        }
        open.append(tag);
    }
    // Whatever the input left open is closed here, also after a tag cut short.
    close(0);
    return out;
}
