#pragma once
// One ribbon bar of the main window (Home or Options): one panel of ribbon buttons built from
// the command table's elements, with the images of the two PNG strips. A click sends the
// element's id to the frame as a ribbon-button event; a menu or a split button's arrow drops
// down its sub-items as a menu whose items send their ids as menu events.
#include <functional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/ribbon/bar.h>

#include "app/ui/framecore/CommandTable.h"

class wxRibbonButtonBar;
class wxSlider;
class wxRibbonButtonBarEvent;

// The 16- and 32-pixel images of the ribbon strips ("File/Res/ribbon16.png", "ribbon32.png").
struct RibbonImages {
  std::vector<wxBitmap> small;
  std::vector<wxBitmap> large;
  // Loads the strips once per process; images are blank when a strip is missing (logged).
  static const RibbonImages& get();
  wxBitmap smallImage(int index) const;
  wxBitmap largeImage(int index) const;
};

class CRibbonPane : public wxRibbonBar {
 public:
  CRibbonPane(wxWindow* parent, int id, const std::vector<RibbonElement>& elements, const wxFont& font);

  wxRibbonButtonBar* buttons() const { return buttons_; }
  const std::vector<RibbonElement>& elements() const { return elements_; }
  // The element of an id (null when the bar has none).
  const RibbonElement* elementOf(int id) const;
  // The drop-down list of an element as a menu (its items carry their ids).
  wxMenu* buildMenu(const RibbonElement& element) const;
  // The id of the element under a point of the button bar, 0 for none.
  int elementAt(const wxPoint& point) const;
  // A slider in a panel of its own after the buttons, under its caption; its moves send
  // wxEVT_SLIDER with the id.
  wxSlider* addSlider(int id, const wxString& caption, int value, int minValue, int maxValue);
  wxSlider* slider() const { return slider_; }

  // Why an element is disabled (translated), empty while it is enabled; set by the window. A
  // disabled element shows it as its tool tip, and a click on it shows it at once.
  std::function<std::wstring(int id)> disabledReason;
  // The reason a click on a disabled element showed last (empty: none yet).
  const std::wstring& lastHint() const { return lastHint_; }

 private:
  void onDropdown(wxRibbonButtonBarEvent& event);
  std::wstring reasonAt(const wxPoint& point) const;

  std::vector<RibbonElement> elements_;
  wxRibbonButtonBar* buttons_ = nullptr;
  wxSlider* slider_ = nullptr;
  std::wstring lastHint_;
};
