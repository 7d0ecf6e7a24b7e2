/*
 * Keeps the state behind the sign-in view: an e-mail set at construction and an optional message
 * that may be replaced while the page shows. C++ callers read the optional itself, whereas
 * bindings get a plain string plus a flag. Disposal only marks the page.
 */
#pragma once

#include "App/Ostrel.App/ViewModels/Disposable.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"

#include <QString>

#include <optional>

namespace Ostrel::App::ViewModels {

class Navigator;

// The sign-in page: the remembered e-mail and an information line.
class LoginViewModel : public ViewModelBase, public IDisposable {
    Q_OBJECT
    Q_PROPERTY(QString Email READ Email NOTIFY EmailChanged)
    Q_PROPERTY(QString InformationMessage READ InformationText NOTIFY InformationMessageChanged)
    Q_PROPERTY(bool HasInformation READ HasInformation NOTIFY HasInformationChanged)
public:
    LoginViewModel(Navigator* navigator, std::optional<QString> email, std::optional<QString> information,
                   QObject* parent = nullptr);

    Navigator* GetNavigator() const { return m_navigator; }
    QString Email() const { return m_email; }
    const std::optional<QString>& InformationMessage() const { return m_information; }
    void SetInformationMessage(std::optional<QString> information);
    // An empty text counts as no information, like an absent one.
    bool HasInformation() const { return m_information && !m_information->isEmpty(); }

    bool IsDisposed() const { return m_disposed; }
    void Dispose() override { m_disposed = true; }

signals:
    void EmailChanged();
    void InformationMessageChanged();
    void HasInformationChanged();

private:
    // Absent becomes a null string, since the property is a plain QString.
    QString InformationText() const { return m_information.value_or(QString()); }

    // Not owned; the page only hands it out.
    Navigator* m_navigator;
    QString m_email;
    std::optional<QString> m_information;
    bool m_disposed = false;
};

} // namespace Ostrel::App::ViewModels
