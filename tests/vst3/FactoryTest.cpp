// What a host sees before and around an instance: exports, factory and class records,
// instance creation, and answers in every lifecycle state.
#include "ModuleSupport.h"

#include "pluginterfaces/vst/ivstunits.h"

#include <cstring>
#include <string>
#include <vector>

namespace corvane::vst3test {
namespace {

// Drives the built module through the bare VST3 interfaces: its factory records and exports, then
// instances, then one fixed set of probes repeated in each lifecycle state. The factory belongs to
// the module that module() loads once per program, so tests must give back the references they
// take; the exact counts checked below depend on that. Tests that need a ready instance use
// newPlugin(), while the lifecycle test calls createInstance itself to see the component before
// initialize.
const uint8_t kClassId[16] = {0x81, 0x54, 0xDA, 0x14, 0x5D, 0xAF, 0x4A, 0x9C,
                              0xA3, 0xF4, 0x6B, 0x10, 0x47, 0xE4, 0x65, 0x63};

// Returns null for a null object or an interface it does not have. A non-null result carries its
// own reference, which the caller must release. Interface and iid are passed separately and
// nothing ties them together, so a mismatched pair compiles and yields a pointer of the wrong
// type.
template <typename Interface>
Interface* query(sb::FUnknown* object, const sb::TUID iid)
{
    void* out = nullptr;
    if (!object || object->queryInterface(iid, &out) != sb::kResultOk)
        return nullptr;
    return static_cast<Interface*>(out);
}

TEST(Vst3Factory, RecordsDescribeOneCompressorClass)
{
    sb::IPluginFactory* factory = module().factory();
    sb::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), sb::kResultOk);
    EXPECT_STREQ(info.vendor, "Halvex LTD");
    EXPECT_STRNE(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 16);
    ASSERT_EQ(factory->countClasses(), 1);

    // The class as each of the three record forms gives it; the plain form has no vendor,
    // version or sub-categories.
    struct Record {
        const char* form;
        std::string cid, category, name, vendor, version, sdkVersion, subCategories;
        sb::int32 cardinality;
        sb::uint32 classFlags;
        bool extended;
    };
    // A class id is 16 raw bytes with no terminator, so the length is given explicitly; a zero
    // byte inside it would otherwise cut the string short.
    auto cidOf = [](const sb::TUID cid) { return std::string(reinterpret_cast<const char*>(cid), 16); };
    std::vector<Record> records;
    sb::PClassInfo classInfo;
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), sb::kResultOk);
    records.push_back({"PClassInfo", cidOf(classInfo.cid), classInfo.category, classInfo.name, "", "", "", "",
                       classInfo.cardinality, 0, false});
    auto* factory2 = query<sb::IPluginFactory2>(factory, sb::IPluginFactory2_iid);
    ASSERT_NE(factory2, nullptr);
    sb::PClassInfo2 info2;
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), sb::kResultOk);
    records.push_back({"PClassInfo2", cidOf(info2.cid), info2.category, info2.name, info2.vendor, info2.version,
                       info2.sdkVersion, info2.subCategories, info2.cardinality, info2.classFlags, true});
    // Gives back only the reference query took. factory3 is kept until the end because the
    // out-of-range check below still calls it.
    factory2->release();
    auto* factory3 = query<sb::IPluginFactory3>(factory, sb::IPluginFactory3_iid);
    ASSERT_NE(factory3, nullptr);
    sb::PClassInfoW infoW;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), sb::kResultOk);
    records.push_back({"PClassInfoW", cidOf(infoW.cid), infoW.category, vst3host::toUtf8(infoW.name),
                       vst3host::toUtf8(infoW.vendor), vst3host::toUtf8(infoW.version),
                       vst3host::toUtf8(infoW.sdkVersion), infoW.subCategories, infoW.cardinality, infoW.classFlags,
                       true});
    for (const Record& r : records) {
        SCOPED_TRACE(r.form);
        EXPECT_EQ(r.cid, std::string(reinterpret_cast<const char*>(kClassId), 16));
        EXPECT_EQ(r.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(r.category, "Audio Module Class");
        EXPECT_EQ(r.name, "Corvane Dezuv: Compressor");
        if (r.extended) {
            EXPECT_EQ(r.classFlags, 0u);
            EXPECT_EQ(r.subCategories, "Fx|Dynamics");
            EXPECT_EQ(r.vendor, "Corvane Dezuv");
            EXPECT_EQ(r.version, "27.0.0");
            EXPECT_EQ(r.sdkVersion, "VST 3.8.1");
        }
    }

    // Out of range and null records are refused, not crashed on.
    EXPECT_NE(factory->getClassInfo(1, &classInfo), sb::kResultOk);
    // With one class only index 0 is valid: 1 is the first past the end, and -1 catches a check
    // that tests the upper bound alone.
    EXPECT_NE(factory->getClassInfo(-1, &classInfo), sb::kResultOk);
    EXPECT_NE(factory->getClassInfo(0, nullptr), sb::kResultOk);
    EXPECT_NE(factory3->getClassInfoUnicode(1, &infoW), sb::kResultOk);
    EXPECT_NE(factory->getFactoryInfo(nullptr), sb::kResultOk);
    factory3->release();
}

TEST(Vst3Factory, SecondGetPluginFactoryReturnsTheSameCountedFactory)
{
    using GetFactory = sb::IPluginFactory* (*)();
    auto get = reinterpret_cast<GetFactory>(module().symbol("GetPluginFactory"));
    ASSERT_NE(get, nullptr);
    sb::IPluginFactory* second = get();
    EXPECT_EQ(second, module().factory());
    // The module's load holds one reference, this call a second.
    EXPECT_EQ(second->addRef(), 3u);
    // The first release undoes the addRef and the second gives back what get() added, leaving the
    // load's reference alone. The exact numbers also need every earlier test in the program to
    // have balanced its own factory references.
    EXPECT_EQ(second->release(), 2u);
    EXPECT_EQ(second->release(), 1u);

    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    auto entry = reinterpret_cast<Entry>(module().symbol("ModuleEntry"));
    auto exit = reinterpret_cast<Exit>(module().symbol("ModuleExit"));
    ASSERT_TRUE(entry && exit);
    EXPECT_TRUE(entry(nullptr));  // nested entry and its exit balance
    EXPECT_TRUE(exit());
}

TEST(Vst3Factory, CreatesIndependentInstancesOfItsOneClass)
{
    sb::IPluginFactory* factory = module().factory();
    // A non-null start value, so the null check after the refused call shows that the factory
    // cleared the pointer itself.
    void* obj = reinterpret_cast<void*>(1);
    sb::TUID other = {};
    EXPECT_NE(factory->createInstance(other, vst::IComponent_iid, &obj), sb::kResultOk);
    EXPECT_EQ(obj, nullptr);
    const auto* cid = reinterpret_cast<const char*>(kClassId);
    EXPECT_EQ(factory->createInstance(cid, sb::IPluginFactory_iid, &obj), sb::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    ASSERT_EQ(factory->createInstance(cid, vst::IEditController_iid, &obj), sb::kResultOk);
    auto* controller = static_cast<vst::IEditController*>(obj);
    auto* component = query<vst::IComponent>(controller, vst::IComponent_iid);
    ASSERT_NE(component, nullptr);
    sb::TUID controllerId = {};
    // One object is both component and controller, so there is no separate controller class to
    // name and a host must query the component instead.
    EXPECT_EQ(component->getControllerClassId(controllerId), sb::kNotImplemented);
    // The pointer is only compared, not kept, so one of the two component releases below returns
    // its reference. createInstance, the component query and this query make three references,
    // matched by three releases.
    EXPECT_NE(query<vst::IProcessContextRequirements>(controller, vst::IProcessContextRequirements_iid),
              nullptr);
    component->release();  // and the reference the query above took
    component->release();
    controller->release();

    auto a = newPlugin();
    auto b = newPlugin();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->separateController());
    a->controller()->setParamNormalized(kThresholdId, normalized(kThresholdId, -30.0f));
    EXPECT_FLOAT_EQ(snapshot(*a).values.at(kThresholdId), -30.0);
    EXPECT_FLOAT_EQ(snapshot(*b).values.at(kThresholdId), 0.0);
}

// Hosts and validators probe in every state; each query answers and nothing crashes.
void probeEveryQuery(vst::IComponent* component, bool initialized)
{
    auto* processor = query<vst::IAudioProcessor>(component, vst::IAudioProcessor_iid);
    auto* controller = query<vst::IEditController>(component, vst::IEditController_iid);
    auto* units = query<vst::IUnitInfo>(component, vst::IUnitInfo_iid);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // to its next state.
    ASSERT_TRUE(processor && controller && units);

    // Buses, parameters and units exist only between initialize and terminate; before and after,
    // the counts are zero but the calls must still answer.
    const int buses = initialized ? 1 : 0;
    EXPECT_EQ(component->getBusCount(vst::kAudio, vst::kInput), buses);
    EXPECT_EQ(component->getBusCount(vst::kAudio, vst::kOutput), buses);
    EXPECT_EQ(component->getBusCount(vst::kEvent, vst::kInput), 0);
    vst::BusInfo bus{};
    EXPECT_NE(component->getBusInfo(vst::kAudio, vst::kInput, 1, bus), sb::kResultOk);
    EXPECT_NE(component->getBusInfo(vst::kAudio, vst::kInput, -1, bus), sb::kResultOk);
    EXPECT_NE(component->activateBus(vst::kAudio, vst::kOutput, 5, true), sb::kResultOk);
    vst::SpeakerArrangement arrangement = 0;
    EXPECT_NE(processor->getBusArrangement(vst::kOutput, 3, arrangement), sb::kResultOk);

    EXPECT_EQ(controller->getParameterCount(), initialized ? 31 : 0);
    vst::ParameterInfo info{};
    EXPECT_NE(controller->getParameterInfo(-1, info), sb::kResultOk);
    // The list holds 30 effect parameters and bypass, so 31 is the first index past the end.
    EXPECT_NE(controller->getParameterInfo(31, info), sb::kResultOk);
    vst::String128 text{};
    EXPECT_NE(controller->getParamStringByValue(777, 0.5, text), sb::kResultOk);
    EXPECT_EQ(units->getUnitCount(), initialized ? 2 : 0);
    vst::UnitInfo unit{};
    EXPECT_NE(units->getUnitInfo(2, unit), sb::kResultOk);
    EXPECT_NE(units->getUnitInfo(-1, unit), sb::kResultOk);
    EXPECT_EQ(units->getProgramListCount(), 0);
    vst::ProgramListInfo list{};
    EXPECT_NE(units->getProgramListInfo(0, list), sb::kResultOk);
    // An editor view exists in every state; it only draws once attached to a live component.
    sb::IPlugView* view = controller->createView("editor");
    EXPECT_NE(view, nullptr);
    if (view)
        view->release();
    EXPECT_EQ(controller->createView("other"), nullptr);

    vst3host::MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), sb::kResultOk);
    EXPECT_EQ(component->getState(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(component->setState(nullptr), sb::kInvalidArgument);
    // Rewound so setState reads back what getState has just written; the round trip must work even
    // before initialize.
    stream.rewind();
    EXPECT_EQ(component->setState(&stream), sb::kResultOk);

    EXPECT_EQ(processor->canProcessSampleSize(vst::kSample64), sb::kResultFalse);
    vst::ProcessData empty;
    EXPECT_EQ(processor->process(empty), sb::kResultOk);
    EXPECT_EQ(component->setActive(true), sb::kResultOk);
    EXPECT_EQ(processor->process(empty), sb::kResultOk);
    EXPECT_EQ(component->setActive(false), sb::kResultOk);

    units->release();
    controller->release();
    processor->release();
}

TEST(Vst3Lifecycle, AnswersInEveryStateFromCreationToTermination)
{
    sb::IPluginFactory* factory = module().factory();
    void* obj = nullptr;
    // newPlugin() hands out an instance that is already initialized, so the created state can only
    // be seen by calling the factory directly.
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(kClassId), vst::IComponent_iid, &obj),
              sb::kResultOk);
    auto* component = static_cast<vst::IComponent*>(obj);
    // The host object uses the loop and the component is given the host, so both are declared here
    // to outlive the final terminate.
    vst3host::RunLoop loop;
    vst3host::HostApplication host(loop);

    SCOPED_TRACE("created");
    probeEveryQuery(component, false);
    ASSERT_EQ(component->initialize(static_cast<vst::IHostApplication*>(&host)), sb::kResultOk);
    // A second initialize without a terminate between is refused, and the probes that follow show
    // it did no harm to the first.
    EXPECT_NE(component->initialize(static_cast<vst::IHostApplication*>(&host)), sb::kResultOk);
    {
        SCOPED_TRACE("initialized");
        probeEveryQuery(component, true);
    }
    EXPECT_EQ(component->terminate(), sb::kResultOk);
    {
        SCOPED_TRACE("terminated");
        probeEveryQuery(component, false);
    }
    // terminate must drop whatever initialize took from the host: no timer left on the loop and no
    // reference to either object. Checked here, before the next initialize takes them again.
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(host.heldReferences(), 0);
    EXPECT_EQ(loop.heldReferences(), 0);
    // A terminated instance can be initialized again.
    ASSERT_EQ(component->initialize(static_cast<vst::IHostApplication*>(&host)), sb::kResultOk);
    {
        SCOPED_TRACE("initialized again");
        probeEveryQuery(component, true);
    }
    component->terminate();
    component->release();
}

TEST(Vst3Lifecycle, FollowsTheStateOrderThroughProcessingAndBack)
{
    auto plugin = newPlugin();
    ASSERT_TRUE(plugin);
    Buffers buffers(2, 64);
    // The second round shows that stop leaves the instance ready to start again. Each start
    // registers one timer with the run loop and each stop removes it, so a leftover would make the
    // second count 2.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(plugin->start(48000.0, 64));
        EXPECT_EQ(plugin->runLoop().timerCount(), 1u);
        EXPECT_EQ(plugin->process(buffers.inPtr.data(), buffers.outPtr.data(), 2, 64), sb::kResultOk);
        plugin->stop();
        EXPECT_EQ(plugin->runLoop().timerCount(), 0u);
    }
}

}  // namespace
}  // namespace corvane::vst3test
