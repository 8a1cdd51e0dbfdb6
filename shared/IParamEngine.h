#pragma once
// The parameter engine "参数引擎": keeps one store of parameter values per kind
// (0 hardware; 1 work, graph and software; 2 layers), reads and writes it as files and moves
// values between the store and the parameter block through the rows of the parameter tables.
#include <string>

#include "shared/ModuleProtocol.h"

struct ParaDef;

class IParamEngine : public IModule {
 public:
  virtual bool loadFile(int kind, std::wstring path) = 0;
  virtual void applyToTable(int kind, const ParaDef* firstRow, int rowCount) = 0;
  virtual bool collectFromTable(int kind, const ParaDef* firstRow, int rowCount) = 0;
  virtual bool saveFile(int kind, std::wstring path) = 0;
  virtual bool importTable(const ParaDef* firstRow, int rowCount, std::wstring path) = 0;
  virtual bool exportTable(const ParaDef* firstRow, int rowCount, std::wstring path) = 0;
};
