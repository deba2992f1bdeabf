// Writes an ENiGMA½ configuration for the door's run under the board: the
// menus as the board's own "oputil.js config new" copies them from its
// templates, a telnet server on 127.0.0.1 only, two abracadabra door
// entries on the doors menu (DOOR.SYS and DOOR32.SYS) and one more run in
// the login sequence for the logon display.
//
// node enigma_config.js ENIGMA_DIR CONFIG_DIR STATE_DIR PORT WRAPPER
'use strict';

const fs = require('fs');
const path = require('path');

const [enigmaDir, configDir, stateDir, port, wrapper] = process.argv.slice(2);
if (!wrapper) {
    console.error('usage: enigma_config.js ENIGMA_DIR CONFIG_DIR STATE_DIR PORT WRAPPER');
    process.exit(2);
}
const hjson = require(path.join(enigmaDir, 'node_modules', 'hjson'));

const menusDir = path.join(configDir, 'menus');
fs.mkdirSync(menusDir, { recursive: true });

const templates = path.join(enigmaDir, 'misc', 'menu_templates');
const includes = [
    'message_base',
    'private_mail',
    'login',
    'new_user',
    'doors',
    'file_base',
    'activitypub',
];

function readTemplate(name) {
    return hjson.parse(fs.readFileSync(path.join(templates, `${name}.in.hjson`), 'utf8'));
}

function writeMenu(name, menu) {
    const file = path.join(menusDir, `quipwall-${name}.hjson`);
    fs.writeFileSync(file, JSON.stringify(menu, null, 4));
    return path.basename(file);
}

// A door entry as the board's abracadabra module takes it: a native
// program on a pseudo-terminal (io: stdio), in the door's folder.
function doorEntry(desc, dropFileType, args) {
    return {
        desc,
        module: 'abracadabra',
        config: {
            name: 'Quipwall',
            dropFileType,
            cmd: wrapper,
            args,
            cwd: path.dirname(wrapper),
            io: 'stdio',
            nodeMax: 0,
        },
    };
}

const doors = readTemplate('doors');
const doorsMenu = doors.menus.doorsMainMenu;
doorsMenu.submit.unshift(
    { value: { command: 'QW' }, action: '@menu:doorQuipwall' },
    { value: { command: 'QW32' }, action: '@menu:doorQuipwall32' }
);
doors.menus.doorQuipwall = doorEntry('Quipwall', 'DOOR', ['{dropFileDir}', '{dropFilePath}']);
doors.menus.doorQuipwall32 = doorEntry('Quipwall', 'DOOR32', [
    '{dropFileDir}',
    '{dropFilePath}',
]);

// The logon display: one more step of the login sequence, between the
// welcome screen and the last callers. The drop file is written for it as
// for a visit, so /SEND finds it in the node's folder.
const login = readTemplate('login');
const welcome = login.menus.fullLoginSequenceLoginArt;
const afterWelcome = welcome.next;
welcome.next = 'quipwallLogonDisplay';
login.menus.quipwallLogonDisplay = doorEntry('Quipwall logon display', 'DOOR', [
    '{dropFileDir}',
    '/SEND',
]);
login.menus.quipwallLogonDisplay.next = afterWelcome;

// A new caller goes straight to the login sequence: the board's own
// feedback letter to the sysop (a full-screen editor) is not what is tried.
const newUser = readTemplate('new_user');
newUser.menus.newUserApplication.next = 'fullLoginSequenceLoginArt';

const includeFiles = includes.map(name => {
    if (name === 'doors') return writeMenu(name, doors);
    if (name === 'login') return writeMenu(name, login);
    if (name === 'new_user') return writeMenu(name, newUser);
    return writeMenu(name, readTemplate(name));
});

const main = fs
    .readFileSync(path.join(templates, 'main.in.hjson'), 'utf8')
    .replace(/%INCLUDE_FILES%/g, includeFiles.join('\n\t\t'));
const mainFile = path.join(menusDir, 'quipwall-main.hjson');
fs.writeFileSync(mainFile, main);

const config = {
    general: {
        boardName: 'Quipwall Test Board',
        prettyBoardName: '|07Quipwall Test Board',
        menuFile: mainFile,
    },
    loginServers: {
        telnet: { port: Number(port), address: '127.0.0.1' },
        ssh: { enabled: false },
    },
    paths: {
        logs: path.join(stateDir, 'logs'),
        db: path.join(stateDir, 'db'),
        modsDb: path.join(stateDir, 'db', 'mods'),
        dropFiles: path.join(stateDir, 'drop'),
    },
    logging: { rotatingFile: { level: 'debug' } },
    users: {
        // The board's own idle logout (its default, 6 minutes) keeps counting
        // while a caller is in the door: the door's idle limit stays below it.
        idleLogoutSeconds: 360,
        preAuthIdleLogoutSeconds: 300,
    },
    messageConferences: {
        local: {
            name: 'Local',
            desc: 'Local conference',
            sort: 1,
            default: true,
            areas: {
                general: { name: 'General', desc: 'General chatter', sort: 1, default: true },
            },
        },
    },
};
fs.writeFileSync(path.join(configDir, 'config.hjson'), JSON.stringify(config, null, 4));
console.log(`ENiGMA config in ${configDir} (telnet 127.0.0.1:${port})`);
