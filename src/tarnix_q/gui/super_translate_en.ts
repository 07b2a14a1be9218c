<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>EmbeddedMainWindow</name>
    <message>
        <source>Tarnix Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отличие</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#cc0000;&quot;&gt;━━ A&lt;/span&gt;  эталон&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#0000ff;&quot;&gt;━━ B&lt;/span&gt;  проверяемая&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись плана</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Новая точка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тестирование</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Снимок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Порог отличия</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Калибровка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запуск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запустить измерители, несмотря на несовместимую прошивку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Измерители не подключены&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Проверьте кабели USB и питание измерителей.&lt;br/&gt;Подключение восстановится автоматически.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;План тестирования не найден&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Вставьте накопитель USB.&lt;br/&gt;План хранится в папке Reference.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Несовместимая прошивка измерителя</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ток</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>250 мкА</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2,5 мА</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>25 мА</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Напряжение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1,2 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3,3 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>12 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Частота</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 Гц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10 Гц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>100 Гц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 кГц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10 кГц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>100 кГц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заморозка, звук, снимок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заморозить кривую A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заморозить кривую B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Звук</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PcMainWindow</name>
    <message>
        <source>Tarnix Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;Измерители не подключены&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Проверьте кабели USB и питание измерителей.&lt;br/&gt;Подключение восстановится автоматически.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:20pt; font-weight:600; color:#a40000;&quot;&gt;План тестирования не найден&lt;/span&gt;&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;&lt;span style=&quot; font-size:12pt; color:#555753;&quot;&gt;Подключите накопитель с планом или откройте файл плана&lt;br/&gt;кнопкой «Открыть план…».&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Несовместимая прошивка измерителя</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отличие сигнатур</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:600; color:#cc0000;&quot;&gt;━━&lt;/span&gt; Канал A — эталонная плата&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-size:14pt; font-weight:600; color:#0000ff;&quot;&gt;━━&lt;/span&gt; Канал B — проверяемая плата&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; color:#555753;&quot;&gt;Отличие ниже порога показывается зелёным, выше — красным.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись плана</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Точка плана</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Предыдущая точка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Следующая точка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записать точку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Записать кривую канала A в показанную точку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Новая точка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить точку в конец плана</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Комментарий к точке:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>например, R12 или вывод 3 U5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть план…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить как…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тест</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить снимок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить изображение окна</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Порог отличия (зелёный / красный):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Уменьшить порог на 5%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Увеличить порог на 5%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Калибровать измерители</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Принудительный запуск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запустить измерители, несмотря на несовместимую прошивку</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отладка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кадров в секунду:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ток (резистор)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>250 мкА</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2,5 мА</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>25 мА</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Напряжение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1,2 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3,3 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>12 В</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Частота</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 Гц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10 Гц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>100 Гц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 кГц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10 кГц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>100 кГц</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Заморозить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кривую A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кривую B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Звук</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Включён</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сохранить изображение</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
