/*
 * Keeps children placed relative to their container as it resizes. One TAnchors per container,
 * found through a dynamic property, records each anchored child with its designed rectangle and,
 * on every container Resize, recomputes all of them from the designed container size and the
 * current one. OnGeometry instead attaches a hook running a callback on a widget's own Move and
 * Resize.
 */
#include "ui/anchors.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace kz::ui {
namespace {

constexpr int kMargin = 4;
constexpr const char* kAnchorsProperty = "kzAnchors";

class TGeometryHook : public QObject {
public:
    // Parented to the widget, so the hook and its callback are destroyed with it.
    TGeometryHook(QWidget& widget, std::function<void()> changed)
        : QObject(&widget), m_changed(std::move(changed)) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

// One direction: start and length designed, the container's designed and actual length.
std::pair<int, int> placeAlong(int start, int length, bool near, bool far, int designed, int actual) {
    // Example: container designed 400, now 500, so grow is 100; a child at 10, width 50, anchored
    // on both sides gets width 150, far only moves to 110, neither moves to 60, near only stays at
    // 10.
    const int grow = actual - designed;
    if (near && far) return {start, std::max(0, length + grow)};
    if (far) return {start + grow, length};
    if (!near) return {start + grow / 2, length};
    return {start, length};
}

} // namespace

TAnchors::TAnchors(QWidget& container) : QObject(&container), m_container(container) {
    if (container.testAttribute(Qt::WA_Resized)) {
        // WA_Resized is set once the container was given an explicit size, which is then taken as
        // designed.
        m_designed = container.size();
    } else {
        QRect extent;
        for (QObject* child : container.children())
            if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) extent |= w->geometry();
        // +1 turns the last pixel coordinate into a size; with no children the null extent gives 4
        // by 4.
        m_designed = QSize(extent.right() + 1 + kMargin, extent.bottom() + 1 + kMargin);
    }
    container.installEventFilter(this);
}

TAnchors& TAnchors::of(QWidget& container) {
    // A second call for the same container returns the stored instance instead of installing
    // another filter.
    if (auto* existing = container.property(kAnchorsProperty).value<QObject*>())
        return *static_cast<TAnchors*>(existing);
    auto* anchors = new TAnchors(container);
    container.setProperty(kAnchorsProperty, QVariant::fromValue<QObject*>(anchors));
    return *anchors;
}

void TAnchors::anchor(QWidget& child, unsigned anchors) {
    // Anchoring the same child twice adds a second entry; both are applied in order and the last
    // wins.
    m_items.push_back({&child, child.geometry(), anchors});
}

bool TAnchors::anchors(const QWidget& child) const {
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const TItem& item) { return item.widget == &child; });
}

QRect TAnchors::place(const QRect& designed, unsigned anchors, QSize designedSize, QSize size) {
    if (anchors & AnchorScale) {
        // max(1, ...) avoids dividing by zero. Example: designed 400 wide, now 800, a child
        // spanning 10..209 becomes 20..419.
        const double sx = double(size.width()) / std::max(1, designedSize.width());
        const double sy = double(size.height()) / std::max(1, designedSize.height());
        const int left = int(designed.left() * sx), top = int(designed.top() * sy);
        return QRect(QPoint(left, top),
                     QPoint(int((designed.right() + 1) * sx) - 1, int((designed.bottom() + 1) * sy) - 1));
    }
    const auto [x, w] = placeAlong(designed.x(), designed.width(), anchors & AnchorLeft,
                                   anchors & AnchorRight, designedSize.width(), size.width());
    const auto [y, h] = placeAlong(designed.y(), designed.height(), anchors & AnchorTop,
                                   anchors & AnchorBottom, designedSize.height(), size.height());
    return QRect(x, y, w, h);
}

void TAnchors::placeAll() {
    for (const TItem& item : m_items)
        if (item.widget)
            item.widget->setGeometry(place(item.designed, item.anchors, m_designed, m_container.size()));
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes trigger placement; moving the container leaves its children's positions within
    // it unchanged.
    if (watched == &m_container && event->type() == QEvent::Resize) placeAll();
    return false;
}

void AnchorByName(QWidget& root, std::initializer_list<std::pair<const char*, unsigned>> anchors) {
    for (const auto& [name, how] : anchors) {
        auto* child = root.findChild<QWidget*>(QString::fromLatin1(name));
        // Each found child goes into its own parent's TAnchors, which need not be root's.
        if (child && child->parentWidget()) TAnchors::of(*child->parentWidget()).anchor(*child, how);
    }
}

void AnchorChildren(QWidget& container, unsigned anchors) {
    TAnchors& of = TAnchors::of(container);
    // Children already anchored keep their anchors, so AnchorByName can run first and this call
    // fills in the rest.
    for (QObject* child : container.children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && !of.anchors(*w))
            of.anchor(*w, anchors);
}

void OnGeometry(QWidget& widget, std::function<void()> changed) {
    new TGeometryHook(widget, std::move(changed));
}

} // namespace kz::ui
