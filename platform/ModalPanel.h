#pragma once

// A window that a long transfer shows application-modal while it waits (the
// save and sync progress windows): the transfer code has no widgets, the
// window implements this. Closing it counts as the user's cancel. Used on the
// main thread only; it outlives the transfer that shows it.
class ModalPanel {
public:
    virtual void showModal() = 0;
    virtual void hideModal() = 0;
    virtual bool isShown() const = 0;

protected:
    ~ModalPanel() = default;
};
