// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/accessible.h"

#include "qt/widgets.h"

#include <QAccessibleWidget>
#include <QLineEdit>

namespace runtime::detail {

namespace {

// Gives Qt's accessibility layer an interface of its own for the two combo box widgets.
// installAccessibility registers the factory; Qt then calls it with a class name and an object,
// and gets a ComboAccessible for those two classes or null for others. The interface reads its
// answers from the live box and keeps no copy of them.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return box()->accessibleName();
        case QAccessible::Value: return box()->currentText();
        default: return QAccessibleWidget::text(t);
        }
    }

    // The drop-down list, and the text field where there is one.
    int childCount() const override { return box()->lineEdit() ? 2 : 1; }
    // The numbering here must agree with childCount and indexOfChild: 0 is the list, 1 the text
    // field, which only an editable box has.
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->lineEdit())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && child->object() == box()->view())
            return 0;
        if (child && box()->lineEdit() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* factory(const QString& key, QObject* object)
{
    // Both classes derive from QComboBox, which makes the cast valid; for another key, null lets
    // Qt go on looking elsewhere.
    if (key == QLatin1String(ComboWidget::staticMetaObject.className())
        || key == QLatin1String(DriveWidget::staticMetaObject.className()))
        return new ComboAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

}

void installAccessibility()
{
    // A function-local static is initialised once, so calling this again does not register the
    // factory twice.
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

}
