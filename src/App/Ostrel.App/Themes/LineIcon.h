#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPair>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace Ostrel::App::Themes {
class Styled;
}

namespace Ostrel::App::Themes {

// The console's line icons: named drawings on a 24 x 24 grid, stroked in the
// foreground colour of the element they sit in.
//
//     LineIcon { kind: "dossier" }                 // 18 x 18, inherited colour
//     LineIcon { kind: "fermer"; size: 14; foreground: "red" }
//
// Without a foreground of its own an icon takes what the style sheet gives
// it (its own rules, or the text colour its styled ancestors pass down),
// else the nearest ancestor's `foreground` property, else black.
class LineIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground RESET resetForeground NOTIFY foregroundChanged)
public:
    explicit LineIcon(QQuickItem* parent = nullptr);

    QString kind() const { return m_kind; }
    void setKind(const QString& kind);
    double size() const { return m_size; }
    void setSize(double size);
    // The colour in effect: its own, else the inherited one.
    QColor foreground() const;
    void setForeground(const QColor& color);
    void resetForeground();

    void paint(QPainter* painter) override;

    // The 56 kinds with their primitives, in declaration order.
    static const QList<QPair<QString, QStringList>>& KindTable();
    // A kind's geometry, built once and shared; none for an unknown kind
    // (exact, case-sensitive names), which is not cached.
    static const QPainterPath* GetGeometry(const QString& kind);
    // The path data of one primitive.
    static QString ToPath(const QString& primitive);
    // The numbers of a circle or rounded-rectangle primitive; throws ArgumentError when one does not parse.
    static QList<double> Numbers(const QString& primitive);
    // Draws a kind fitted and centred into bounds; nothing without a valid colour or a known kind.
    static void Render(QPainter& painter, const QRectF& bounds, const QString& kind, const QColor& foreground);
    // How many geometries the cache holds.
    static qsizetype CachedGeometries();

signals:
    void kindChanged();
    void sizeChanged();
    void foregroundChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void FindInherited();
    Q_SLOT void OnInheritedChanged();

    QString m_kind;
    double m_size = 18;
    QColor m_own;
    bool m_hasOwn = false;
    QPointer<QObject> m_source;
    QMetaObject::Connection m_sourceConnection;
    QList<QMetaObject::Connection> m_chain;
    Styled* m_style = nullptr;
};

} // namespace Ostrel::App::Themes
