#include "SetButtonTitleColor.h"

#include <QAbstractButton>
#include <QPalette>
#include <QStyle>

namespace {
const char* const kTitleColorProperty = "tmTitleColor";
// Marks the rule this function appends to a button's own style sheet, so a
// later colour replaces it instead of piling up.
const QString kSheetMarker = QStringLiteral("/*title-colour*/");

bool drawnWithStyleSheet(const QAbstractButton* button)
{
    return !button->styleSheet().isEmpty() || (button->style() && button->style()->inherits("QStyleSheetStyle"));
}
}

void SetButtonTitleColor(QAbstractButton* button, const QColor& colour)
{
    if (!button)
        return;
    // The title text itself is left alone; only the colour it is drawn in
    // changes, for every state the style draws it in.
    QPalette palette = button->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::ButtonText, colour);
        palette.setColor(group, QPalette::WindowText, colour);
    }
    button->setPalette(palette);
    // Under a style sheet (the window's or the button's own) the palette's
    // text colour is ignored; a rule of the button's own sheet wins instead.
    if (drawnWithStyleSheet(button)) {
        QString sheet = button->styleSheet();
        const int at = sheet.indexOf(kSheetMarker);
        if (at >= 0)
            sheet.truncate(at);
        sheet += kSheetMarker + QStringLiteral("QAbstractButton { color: rgba(%1, %2, %3, %4); }")
                                    .arg(colour.red())
                                    .arg(colour.green())
                                    .arg(colour.blue())
                                    .arg(colour.alpha());
        button->setStyleSheet(sheet);
    }
    button->setProperty(kTitleColorProperty, colour);
    button->update();
}

QColor ButtonTitleColor(const QAbstractButton* button)
{
    if (!button)
        return {};
    const QVariant stored = button->property(kTitleColorProperty);
    if (stored.isValid())
        return stored.value<QColor>();
    return button->palette().color(QPalette::ButtonText);
}
