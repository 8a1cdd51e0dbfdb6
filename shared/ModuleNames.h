#pragma once
// Names under which modules are found through IModuleManager::FindModule.

inline constexpr const wchar_t* kModuleLanguagePack = L"语言包";
inline constexpr const wchar_t* kModuleSystemLog = L"系统日志";
inline constexpr const wchar_t* kModuleParamEngine = L"参数引擎";
inline constexpr const wchar_t* kModuleBasicControls = L"基础控件";
inline constexpr const wchar_t* kModuleMotionCore = L"数控加工";
inline constexpr const wchar_t* kModuleSightCore = L"视觉";

// Identity of the motion module: 1.0.1, "2013.8.11", depends on the parameter engine, the
// language pack and the system log.
inline constexpr unsigned kMotionCoreVersion[3] = {1, 0, 1};
inline constexpr const wchar_t* kMotionCoreDate = L"2013.8.11";
// Identity of the vision module: 1.0.0, "2018.12.17", depends on the system log.
inline constexpr unsigned kSightCoreVersion[3] = {1, 0, 0};
inline constexpr const wchar_t* kSightCoreDate = L"2018.12.17";
