#pragma once

#include <QTextDocument>

// A text document that never loads a resource: images, style sheets and backgrounds named by
// its HTML stay empty, whatever their address (a file, a pipe, the network). For text that
// comes from outside, such as an update feed's release notes.
class OfflineTextDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit OfflineTextDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
