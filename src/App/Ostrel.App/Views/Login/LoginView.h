#pragma once

#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Views {

// The sign-in page's own behaviour: it moves the keyboard focus to the box
// its model asks for. LoginView.qml is built on it and lays the page out;
// `page` is the page's data context. The steps are made when first shown,
// so a box is looked up by its name when the focus goes to it.
class LoginView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(LoginViewBase)
    Q_PROPERTY(QObject* page READ Page WRITE SetPage NOTIFY PageChanged)
    // The page when it is a sign-in page model, else null: what the markup binds to.
    Q_PROPERTY(QObject* model READ ModelObject NOTIFY PageChanged)
public:
    using LoginField = ViewModels::LoginViewModel::LoginField;

    explicit LoginView(QQuickItem* parent = nullptr);

    QObject* Page() const { return m_page; }
    // A new data context: follows the focus requests of a sign-in page model.
    void SetPage(QObject* page);

    // The sign-in page model shown, none for any other data context.
    ViewModels::LoginViewModel* Model() const { return m_model; }
    QObject* ModelObject() const { return m_model; }

    // The box of a field; the recovery-code box for any value it does not
    // name. None while the box's step has not been made.
    QQuickItem* BoxFor(LoginField field) const;

signals:
    void PageChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool event(QEvent* event) override;

private:
    void OnFocusRequested(QObject* sender, LoginField field);
    // Queued behind pending layout and input work, so that a step's region
    // is shown before its box takes the focus.
    void PostFocus(LoginField field);
    void Focus(LoginField field);

    QPointer<QObject> m_page;
    QPointer<ViewModels::LoginViewModel> m_model;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_destroyedConnection;
};

} // namespace Ostrel::App::Views
