// The running client's node line: the pipeline reads the selection, and a
// switch asks the controller to re-apply the current profile.

#include "controller_fixture.h"

#include "app/nodes/node_line_wiring.h"
#include "state/holders/app_config_notifier.h"
#include "support/async_test.h"

namespace kestivo::test {

namespace {

class NodeLineWiring : public ControllerFixture {
protected:
    void SetUp() override
    {
        // The re-apply is counted, not run: a core started in the background
        // would outlive the test.
        line = makeNodeLine(*prefs, [this]() -> AppController* {
            ++reapplies;
            return nullptr;
        });
        pipelineServices.nodeLine = line;
        remakePipeline();
        makeController();
        storeProfile(QStringLiteral("p"), profileYaml());
        ASSERT_TRUE(waitUntil([&] { return line->loaded(); }));
    }
    QStringList servers()
    {
        const ClashConfig patch = holders->get(patchClashConfigProvider).state();
        const SetupParams params = await(pipeline->getSetupParams(global->config(), patch));
        QStringList list;
        for (const auto& node : params.config.at("proxies"))
            if (node.contains("type") && node.at("type") == "ss")
                list << QString::fromStdString(node.at("server").get<std::string>());
        return list;
    }

    std::shared_ptr<NodeLineNotifier> line;
    int reapplies = 0;
};

} // namespace

TEST_F(NodeLineWiring, TheSelectedLineReachesTheCoreConfiguration)
{
    EXPECT_EQ(servers(), QStringList({ "127.0.0.1", "127.0.0.1" }));
    await(line->select(NodeLine { QStringLiteral("East"), QStringLiteral("east.line.example") }));
    EXPECT_EQ(servers(), QStringList({ "east.line.example", "east.line.example" }));
    EXPECT_TRUE(waitUntil([&] { return reapplies == 1; }));
    await(line->select(std::nullopt));
    EXPECT_EQ(servers(), QStringList({ "127.0.0.1", "127.0.0.1" }));
}

} // namespace kestivo::test
