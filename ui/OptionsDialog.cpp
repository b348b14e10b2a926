// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/OptionsDialog.h"

#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"
#include "game/Settings.h"
#include "ui/FittedText.h"
#include "ui/WidgetHelpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComplex>

namespace {

// The controls are made without their texts, which are shown once the
// dialog's font is chosen. Labels draw from the top of their box, which sets
// the text level with the text of the spin box that starts five pixels higher.
QCheckBox* makeCheckBox(const char* name, bool ticked, const QRect& geometry, QWidget* parent)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(ticked);
    box->setGeometry(geometry);
    return box;
}

// Neither button is a default button: Enter in the spin field must not apply.
QPushButton* makeButton(const char* name, const QRect& geometry, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(geometry);
    return button;
}

// The spin box is only 30 pixels wide: its arrows take half its height in
// width, so the digit keeps the rest of the field.
class HalfHeightArrowsStyle : public QProxyStyle
{
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl part, const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_SpinBox) {
            return rect;
        }
        const int arrowsLeft = option->rect.right() - option->rect.height() / 2 + 1;
        if (part == SC_SpinBoxUp || part == SC_SpinBoxDown) {
            rect.setLeft(arrowsLeft);
            rect.setRight(option->rect.right());
        } else if (part == SC_SpinBoxEditField) {
            rect.setRight(arrowsLeft - 1);
        }
        return rect;
    }
};

} // namespace

OptionsDialog::OptionsDialog(Settings& settings, PreferenceFile& store,
                             const std::string& languageFile, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_settings(settings)
    , m_store(store)
{
    setWindowTitle(QStringLiteral("Options"));
    setFixedSize(280, 140);

    // All six texts, and what a screen reader says about each control, are
    // read in one opening of the language file. The spoken descriptions keep
    // their English words when a key is missing.
    std::string showCpuHand, sec, stronger, sound, apply, cancel;
    std::string delayDescription, strongerDescription, soundDescription, applyDescription,
        cancelDescription;
    {
        LanguageReader texts(store, languageFile);
        showCpuHand = texts.text("ShowCPUhand");
        sec = texts.text("sec");
        stronger = texts.text("strongerCPU");
        sound = texts.text("sound");
        apply = texts.text("apply");
        cancel = texts.text("cancel");
        delayDescription = texts.text(
            "a11yDelayDesc", "How many seconds the computer's dice stay on show after its turn");
        strongerDescription = texts.text(
            "a11yStrongerDesc", "The computer improves its hands towards strong example hands");
        soundDescription =
            texts.text("a11ySoundDesc", "When ticked, rolling the dice makes no sound");
        applyDescription = texts.text("a11yApplyDesc", "Saves the options and closes this window");
        cancelDescription =
            texts.text("a11yCancelDesc", "Closes this window without changing anything");
    }

    // Creation order is also the order in which Tab moves the focus.
    QLabel* showCpuHandLabel = MakeLabel(this, QRect(5, 20, 165, 20));

    m_delaySpin = new QSpinBox(this);
    m_delaySpin->setObjectName(QStringLiteral("DelaySpin"));
    m_delaySpin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_delaySpin->setRange(0, LongestDelaySeconds);
    m_delaySpin->setValue(DelayInSeconds(settings.delay));
    // The arrow position is the only value that counts: typed text never moves
    // it (no tracking of the keyboard) and is put back to the position at once.
    m_delaySpin->setKeyboardTracking(false);
    auto* arrowsStyle = new HalfHeightArrowsStyle;
    arrowsStyle->setParent(m_delaySpin);
    m_delaySpin->setStyle(arrowsStyle);
    m_delaySpin->setGeometry(170, 15, 30, 20);
    if (auto* field = m_delaySpin->findChild<QLineEdit*>()) {
        connect(field, &QLineEdit::textEdited, this, &OptionsDialog::showArrowPosition);
        // The spin box puts the text cursor before the first digit, where it
        // crosses the digit's left edge in so narrow a field; it stands after
        // the digit instead, clear of it.
        field->end(false);
    }

    QLabel* secLabel = MakeLabel(this, QRect(205, 20, 60, 20));

    m_strongerCheckBox = makeCheckBox("StrongerCheckBox", settings.strongerCPU != 0,
                                      QRect(5, 45, 255, 20), this);
    m_soundCheckBox =
        makeCheckBox("SoundCheckBox", settings.sound != 0, QRect(5, 65, 255, 20), this);
    m_applyButton = makeButton("ApplyButton", QRect(5, 100, 75, 30), this);
    m_cancelButton = makeButton("CancelButton", QRect(195, 100, 75, 30), this);

    // One font for the whole dialog, the largest up to the size its geometry
    // was laid out for at which the six texts and every number of the spin
    // box show whole. A text too long even then ends in "…", and the label
    // before the spin box is named by its whole text.
    const std::vector<ShownText> texts = {
        {showCpuHandLabel, ToQt(showCpuHand)}, {secLabel, ToQt(sec)},
        {m_strongerCheckBox, ToQt(stronger)},  {m_soundCheckBox, ToQt(sound)},
        {m_applyButton, ToQt(apply)},          {m_cancelButton, ToQt(cancel)},
    };
    std::vector<ShownText> measured = texts;
    for (int seconds = m_delaySpin->minimum(); seconds <= m_delaySpin->maximum(); ++seconds) {
        measured.push_back({m_delaySpin, m_delaySpin->locale().toString(seconds)});
    }
    setFont(FixedLayoutFont(measured));
    for (const ShownText& shown : texts) {
        if (auto* label = qobject_cast<QLabel*>(shown.control)) {
            ShowFittedText(label, shown.text);
            label->setAccessibleName(shown.text);
        } else {
            ShowFittedText(qobject_cast<QAbstractButton*>(shown.control), shown.text);
        }
    }

    // The spin box is named by the label before it and says in its
    // description what the number means; the other controls speak their own
    // texts as they stand, "&" included.
    m_delaySpin->setAccessibleName(ToQt(showCpuHand));
    m_delaySpin->setAccessibleDescription(ToQt(delayDescription));
    const struct
    {
        QWidget* control;
        const std::string& name;
        const std::string& description;
    } spoken[] = {
        {m_strongerCheckBox, stronger, strongerDescription},
        {m_soundCheckBox, sound, soundDescription},
        {m_applyButton, apply, applyDescription},
        {m_cancelButton, cancel, cancelDescription},
    };
    for (const auto& control : spoken) {
        control.control->setAccessibleName(ToQt(control.name));
        control.control->setAccessibleDescription(ToQt(control.description));
    }

    connect(m_applyButton, &QPushButton::clicked, this, &OptionsDialog::apply);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Centred on the screen the game is shown on, not on the main window.
    CentreOnScreen(this, parent != nullptr ? parent->screen() : nullptr);
}

void OptionsDialog::showArrowPosition()
{
    // Writing the text from the program raises no textEdited, so this does not
    // run again for its own rewrite.
    if (auto* field = m_delaySpin->findChild<QLineEdit*>()) {
        field->setText(m_delaySpin->locale().toString(m_delaySpin->value()));
    }
}

void OptionsDialog::apply()
{
    // The running game reads these same settings, so they count from the next
    // roll and the next computer turn on.
    m_settings.delay = DelayFromSeconds(m_delaySpin->value());
    m_settings.strongerCPU = m_strongerCheckBox->isChecked() ? 1 : 0;
    m_settings.sound = m_soundCheckBox->isChecked() ? 1 : 0;
    SaveOptions(m_store, m_settings);
    accept();
}

void RunOptionsDialog(QWidget* mainWindow, Settings& settings, PreferenceFile& store,
                      const std::string& languageFile)
{
    // The main window is enabled again however the dialog ends.
    struct EnableOnReturn
    {
        QWidget* window;
        ~EnableOnReturn()
        {
            if (window != nullptr) {
                window->setEnabled(true);
            }
        }
    };

    if (mainWindow != nullptr) {
        mainWindow->setEnabled(false);
    }
    EnableOnReturn enableOnReturn{mainWindow};

    // A dialog window stays enabled under its disabled owner and is kept above
    // it.
    OptionsDialog dialog(settings, store, languageFile, mainWindow);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
}
