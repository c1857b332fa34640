// Helpers the widget tests share.
#pragma once

#include "panel/PlainTextEditor.h"

#include <QTest>
#include <QWidget>

namespace WidgetTestKit {

// The child of `parent` named `name`; warns when there is none.
template <typename T = QWidget>
T *namedChild(const QObject *parent, const char *name)
{
    auto *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Types `text` at the end of the editor, as the user does.
inline void typeInto(PlainTextEditor *editor, const QString &text)
{
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, text);
}

} // namespace WidgetTestKit
