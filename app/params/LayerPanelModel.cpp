/*
 * Switches the current layer and hands it on to the selected graphs. Button commands pass the
 * guards in onLayerButton() first; a direct call of selectLayer() skips them and checks only the
 * layer's range and the parameter block.
 */
#include "app/params/LayerPanelModel.h"

#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "shared/IMotionCore.h"

LayerPanelModel::LayerPanelModel(CGraphManager& manager, IMotionCore* motion, Hooks hooks)
    : manager_(manager), motion_(motion), hooks_(std::move(hooks)) {}

int LayerPanelModel::currentLayer() const {
  const SysParaBlock* block = getSysParaBlock();
  return block ? block->soft.currentLayer : 0;
}

std::wstring LayerPanelModel::processCaption() const {
  return tr(L"UI_Btn_ProcessParam") + std::to_wstring(currentLayer() + 1);
}

bool LayerPanelModel::selectLayer(int layer) {
  SysParaBlock* block = getSysParaBlock();
  if (!block || layer < 0 || layer >= kLayerCount) return false;
  block->soft.currentLayer = layer;
  // A hook that is not set counts as permission. When editing is refused the current layer still
  // changes, but the graphs keep theirs.
  if (!hooks_.editingAllowed || hooks_.editingAllowed()) {
    {
      // Held only for the change, so a redraw that takes the same lock cannot deadlock.
      std::lock_guard<std::mutex> lock(manager_.lock);
      manager_.setSelectionLayer(layer);
    }
    if (hooks_.redrawView) hooks_.redrawView();
  }
  return true;
}

bool LayerPanelModel::cardMoves() const {
  if (!motion_ || !motion_->isConnected()) return false;
  if (motion_->getMotionState() != 0) return true;
  const int run = motion_->getRunState();
  return run == kRunRunning || run == kRunStopping;
}

bool LayerPanelModel::onLayerButton(int command) {
  if (command < kFirstLayerCommand || command > kLastLayerCommand) return false;
  if (cardMoves() || (hooks_.viewLoading && hooks_.viewLoading())) return false;
  // Commands up to 20100 give layers up to 99; selectLayer() refuses those from kLayerCount on.
  return selectLayer(command - kFirstLayerCommand);
}
