#pragma once
// The layer section of the drawing file: the flag "save the layer parameters with the drawing"
// and, when it is set, the process parameters of the eleven layers. Reading fills temporaries
// checked against the layer table's row limits; they reach the parameter block only through
// commitLayerSection, after the whole file was read.
#include <array>
#include <string>
#include <vector>

#include "shared/SysParaBlock.h"

class CSerialEng;

struct LayerSectionData {
  bool present = false;   // the file holds layer records (its flag was set)
  bool complete = false;  // all eleven records were read
  std::array<LayerSetting, kLayerCount> layers;
  // One line per value outside its row's limits (the current value is kept for it).
  std::vector<std::wstring> rejected;
};

// "Is_Write_LayerPara", the flag SP.IsSaveLayerParaWtihGraphFile and, when set, the records.
void writeLayerSection(CSerialEng& file, const SysParaBlock& block);

// Reads the section of a file of that format number (none before 6). `current` gives the
// values that fields missing from older formats, and rejected values, keep. True when the
// section was read whole (or the file has none); false when a line of it was broken.
bool readLayerSection(CSerialEng& file, int version, const SysParaBlock& current, LayerSectionData& out);

enum class LayerCommit {
  None,        // the file holds no layer records
  Applied,
  Declined,    // the operator kept the current parameters
  JobRunning,  // refused: a job is under way
  Incomplete,  // refused: the section was cut short
};

// Puts the eleven layers into the block at once. While SP.IsSaveLayerParaWtihGraphFile is off
// the operator is asked first ("Msg_IsReloadLayerParaFormFile"). Nothing loads while a job runs
// or when the section was incomplete; both and every rejected value are logged on "Warning".
LayerCommit commitLayerSection(const LayerSectionData& data, SysParaBlock& block);
