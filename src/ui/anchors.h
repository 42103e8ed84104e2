#pragma once
// Widgets placed at designed positions that follow their container as it grows: each side of a
// child anchored to the container keeps its distance to that side, a child anchored to neither
// side of a direction stays centred in the room it was designed in, and a scaled child keeps its
// share of the container (two views side by side each take half). What is not anchored stays at
// the top left, as designed.
//
// Threads: main thread only.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <vector>

class QWidget;

namespace kz::ui {

enum Anchor : unsigned {
    AnchorLeft = 1,
    AnchorTop = 2,
    AnchorRight = 4,
    AnchorBottom = 8,
    AnchorScale = 16, // position and size in proportion to the container
    AnchorAll = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom,
};

class TAnchors : public QObject {
public:
    // The anchors of `container`'s children, made on first use. Its designed size is its size now
    // when it was given one, else the extent of its children plus a margin (a tab's page, a
    // window's central widget: sized by their parent later).
    static TAnchors& of(QWidget& container);
    // From now on `child` (of this container) follows it as `anchors` say, from where it is now.
    void anchor(QWidget& child, unsigned anchors);
    bool anchors(const QWidget& child) const;
    // The rectangle a child designed at `designed` gets in a container of `size`.
    static QRect place(const QRect& designed, unsigned anchors, QSize designedSize, QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TAnchors(QWidget& container);
    void placeAll();

    struct TItem {
        QPointer<QWidget> widget;
        QRect designed;
        unsigned anchors;
    };
    QWidget& m_container;
    QSize m_designed;
    std::vector<TItem> m_items;
};

// Anchors every child of `container` not anchored yet.
void AnchorChildren(QWidget& container, unsigned anchors);
// Anchors the descendants of `root` found by name; a name not found is skipped.
void AnchorByName(QWidget& root, std::initializer_list<std::pair<const char*, unsigned>> anchors);

// Calls `changed` after every move or resize of `widget` (for what follows a widget rather than its
// container).
void OnGeometry(QWidget& widget, std::function<void()> changed);

} // namespace kz::ui
