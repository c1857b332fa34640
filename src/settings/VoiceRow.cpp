/*
 * Shows the voice choice for one language: a picker, the kind of voice and a preview button.
 * refresh() receives the engine and fills the picker with either Kokoro or system voices. The same
 * test, neural(), then decides which key a pick is saved under and which voice a preview plays, so
 * m_engine has to be current before either happens. The preview reads the voice from the settings,
 * not from the picker.
 */
#include "settings/VoiceRow.h"

#include "Reader/SpeechController.h"
#include "Reader/VoiceSettings.h"
#include "Reader/Voices.h"
#include "panel/SymbolIcon.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsLook.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

// Only the two better qualities get a suffix; a standard voice keeps its plain label.
QString shownName(const SystemVoiceInfo &voice, const QString &lang)
{
    const QString name = Voices::systemVoiceLabel(voice, lang);
    switch (voice.quality) {
    case SystemVoiceInfo::Quality::premium:
        return name + u" (Premium)"_qs;
    case SystemVoiceInfo::Quality::enhanced:
        return name + u" (Enhanced)"_qs;
    case SystemVoiceInfo::Quality::standard:
        break;
    }
    return name;
}

// First letter of each word upper case, the rest lower case.
QString capitalized(const QString &text)
{
    // Everything is lowered first, so "MARIA rossi" becomes "Maria Rossi". Only white space starts
    // a new word, so a letter after a hyphen stays small.
    QString out = text.toLower();
    bool wordStart = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            c = c.toUpper();
        wordStart = false;
    }
    return out;
}

} // namespace

VoiceRow::VoiceRow(const QString &lang, SpeechController &speech, QWidget *parent)
    : QWidget(parent)
    , m_lang(lang)
    , m_speech(speech)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // A language without a known name is shown by its code.
    auto *name = new QLabel(Voices::languageNames().value(lang, lang), this);
    name->setFixedWidth(90);
    layout->addWidget(name);

    m_picker = new QComboBox(this);
    // The width follows the minimum length set below and not the longest voice name, so a long
    // name cannot widen the row.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(16);
    layout->addWidget(m_picker, 1);
    // It has the same stretch as the picker because it takes the picker's place: refresh() shows
    // one and hides the other.
    m_noVoice = SettingsLook::caption(tr("nessuna voce di sistema installata"), this);
    layout->addWidget(m_noVoice, 1);
    m_kind = SettingsLook::caption(QString(), this);
    m_kind->setFont(Fonts::style(Fonts::Style::caption2));
    m_kind->setWordWrap(false);
    // One width for "Kokoro" and "Sistema", so the pickers line up.
    m_kind->setFixedWidth(m_kind->fontMetrics().horizontalAdvance(u"Sistema__"_qs));
    layout->addWidget(m_kind);

    m_preview = new QToolButton(this);
    m_preview->setAutoRaise(true);
    m_preview->setIcon(SymbolIcon::icon(u"play.circle"_qs));
    m_preview->setToolTip(tr("Prova la voce"));
    m_preview->setAccessibleName(tr("Prova la voce"));
    layout->addWidget(m_preview);

    // activated comes only from a choice by the user, so filling the picker in refresh() never
    // saves anything.
    connect(m_picker, &QComboBox::activated, this, &VoiceRow::picked);
    connect(m_preview, &QToolButton::clicked, this, &VoiceRow::preview);
}

bool VoiceRow::neural() const
{
    // Both conditions are needed: with the Kokoro engine, a language it does not cover still uses
    // the system voices.
    return m_engine == u"kokoro" && Voices::kokoroLanguages().contains(m_lang);
}

QString VoiceRow::keyName() const
{
    // For "it" the key is voice.k.it or voice.s.it. With separate keys, the choice made for one
    // engine survives a switch to the other.
    return (neural() ? u"voice.k."_qs : u"voice.s."_qs) + m_lang;
}

void VoiceRow::refresh(const QString &engine, const QStringList &kokoroVoices)
{
    m_engine = engine;
    // Clearing and refilling changes the current index several times; the blocker keeps those
    // steps from being signalled.
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    if (neural()) {
        const QString shown = VoiceSettings::kokoroVoice(m_lang).value_or(QString());
        for (const QString &voice : Voices::kokoroVoices(m_lang, kokoroVoices))
            m_picker->addItem(label(voice), voice);
        // The first item added becomes current by itself. A voice that is not in the list gives -1
        // here, which leaves the picker without a selection instead of showing the wrong voice.
        m_picker->setCurrentIndex(m_picker->findData(shown));
        m_picker->show();
        m_noVoice->hide();
        m_kind->setText(u"Kokoro"_qs);
        m_kind->show();
        m_preview->setEnabled(true);
        return;
    }

    const QList<SystemVoiceInfo> voices = Voices::systemVoices(m_lang);
    // With no voice to choose or play, the notice replaces the picker and the preview is switched
    // off. The other paths undo each of these changes, since refresh() can run again with another
    // engine.
    if (voices.isEmpty()) {
        m_picker->hide();
        m_kind->hide();
        m_noVoice->show();
        m_preview->setEnabled(false);
        return;
    }
    const QString shown = VoiceSettings::systemVoiceID(m_lang).value_or(QString());
    for (const SystemVoiceInfo &voice : voices)
        m_picker->addItem(shownName(voice, m_lang), voice.identifier);
    m_picker->setCurrentIndex(m_picker->findData(shown));
    m_picker->show();
    m_noVoice->hide();
    m_kind->setText(tr("Sistema"));
    m_kind->show();
    m_preview->setEnabled(true);
}

void VoiceRow::picked(int index)
{
    if (index < 0)
        return;
    // The voice's identifier is saved, not the text shown.
    UserDefaults::standard().setValue(keyName(), m_picker->itemData(index).toString());
}

void VoiceRow::preview()
{
    // The system voice is passed along in both cases; with system speech the Kokoro voice is left
    // out as nullopt.
    const QString systemVoice = VoiceSettings::systemVoiceID(m_lang).value_or(QString());
    if (neural()) {
        const QString voice = VoiceSettings::kokoroVoice(m_lang).value_or(QString());
        m_speech.preview(m_lang, voice, false, systemVoice);
    } else {
        m_speech.preview(m_lang, std::nullopt, true, systemVoice);
    }
    Q_EMIT previewStarted();
}

QString VoiceRow::label(const QString &voiceID)
{
    // The name is the last piece between underscores and the second letter tells the gender:
    // "if_sara" gives "Sara · donna" and "im_nicola" gives "Nicola · uomo". An ID with no pieces
    // is used as it is, and one shorter than two characters counts as "uomo".
    const QStringList pieces = voiceID.split(u'_', Qt::SkipEmptyParts);
    QString out = pieces.isEmpty() ? voiceID : capitalized(pieces.last());
    out += u" · "_qs;
    out += voiceID.size() >= 2 && voiceID.at(1) == u'f' ? u"donna"_qs : u"uomo"_qs;
    return out;
}
