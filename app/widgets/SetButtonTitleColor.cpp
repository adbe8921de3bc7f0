#include "SetButtonTitleColor.h"

#include <QAbstractButton>
#include <QPalette>

namespace {
const char* const kTitleColorProperty = "tmTitleColor";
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
