#pragma once

#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Ostrel::App::Views {

// One request's chat: ChatView.qml lays it out on this class, which keeps the
// rows scrolled to the end, sends on Enter, holds the draft to the longest
// message and opens the file commander from the Files button.
class ChatView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatViewBase)
    Q_PROPERTY(QObject* dataContext READ DataContext WRITE SetDataContext NOTIFY DataContextChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::ChatSessionViewModel* chat READ Chat NOTIFY DataContextChanged)
public:
    // Opens the file commander for a chat, over the window given (or none).
    using FilesOpener = std::function<void(ViewModels::ChatSessionViewModel*, QWindow*)>;

    explicit ChatView(QQuickItem* parent = nullptr);
    ~ChatView() override;

    QObject* DataContext() const { return m_dataContext; }
    void SetDataContext(QObject* context);
    ViewModels::ChatSessionViewModel* Chat() const { return m_chat; }

    // The opener every new view starts with; and this view's own.
    static void SetDefaultFilesOpener(FilesOpener opener);
    void SetFilesOpener(FilesOpener opener) { m_opener = std::move(opener); }

    QQuickItem* DraftBox() const;
    QQuickItem* Scroller() const;
    bool IsFollowingItems() const { return bool(m_itemsConnections[0]); }

    Q_INVOKABLE void openFiles();

signals:
    void DataContextChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void OnDraftBoxText();
    void OnDraftBoxCursor();

private:
    void Bind();
    void Follow();
    void Unfollow();
    void ScrollToEnd(int attempts = 4);
    void OnChatDraft();

    QPointer<QObject> m_dataContext;
    QPointer<ViewModels::ChatSessionViewModel> m_chat;
    bool m_attached = false;
    QMetaObject::Connection m_itemsConnections[4];
    QMetaObject::Connection m_draftConnection;
    QPointer<QQuickItem> m_draftBox;
    // The draft box's text and cursor before the edit under way.
    QString m_keptText;
    int m_keptCursor = 0;
    bool m_restoring = false;
    FilesOpener m_opener;
};

} // namespace Ostrel::App::Views
