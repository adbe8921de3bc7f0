#pragma once
#include <QLabel>

#include <functional>

// One quad-view tile. Clicks anywhere on the tile belong to the tile (its
// child views never take them); a double click reports the tile's quarter of
// its parent: 1 top left, 2 top right, 3 bottom left, 4 bottom right, 0 for a
// tile at any other position.
class mImageView : public QLabel {
    Q_OBJECT
public:
    using DoubleClickHandler = std::function<void(int quarter)>;

    explicit mImageView(QWidget* parent = nullptr);

    // The controller's QuadViewDoubleClick.
    void setQuadViewDoubleClick(DoubleClickHandler handler) { m_handler = std::move(handler); }

    // The quarter of a tile at origin (x, y) (top-left based, y down) in a
    // parent of width w and height h.
    static int quarterFor(int x, int y, int w, int h);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    DoubleClickHandler m_handler;
};
